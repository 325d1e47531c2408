// SPDX-License-Identifier: GPL-2.0-or-later
// A run of the native program, step by step: check everything, build the
// run (session/session.hpp: the machine, the game, the observers of each
// refresh in their order, what a failure ends in), open the window, open
// the captures and the sound, keep the best score in its file, play, and
// finish every capture on every way out.
#include "app/run.hpp"

#include <unistd.h>

#include <iostream>
#include <memory>
#include <vector>

#include "app/key_names.hpp"
#include "app/run_checks.hpp"
#include "app/screenshot_key.hpp"
#include "app/signals.hpp"
#include "app/sound_setup.hpp"
#include "capture/high_score_file.hpp"
#include "capture/output_path.hpp"
#include "capture/recorder.hpp"
#include "capture/screenshot.hpp"
#include "capture/trace.hpp"
#include "capture/video_capture.hpp"
#include "game/program.hpp"
#include "host/headless/headless_host.hpp"
#include "host/sdl/display_lost.hpp"
#include "host/sdl/sdl_host.hpp"

namespace retrace {

namespace {

// Every capture of the run but the sound's, in the order their observers run.
struct Captures {
    std::unique_ptr<Recorder> recorder;
    std::unique_ptr<TraceWriter> trace;
    std::vector<std::unique_ptr<StateDump>> states;
    std::vector<std::unique_ptr<Screenshot>> screenshots;

    void onRefresh(std::int64_t n) {
        if (recorder) recorder->onRefresh(n);
        if (trace) trace->onRefresh(n);
        for (auto& s : states) s->onRefresh(n);
        for (auto& s : screenshots) s->onRefresh(n);
    }
    void finish() {
        if (recorder) recorder->finish();
        if (trace) trace->finish();
        for (auto& s : states) s->finish();
        for (auto& s : screenshots) s->finish();
    }
    // The run stops before it starts: the files it made go.
    void discard() {
        if (recorder) recorder->discard();
        if (trace) trace->discard();
        for (auto& s : states) s->discard();
        for (auto& s : screenshots) s->discard();
    }
};

// The best score kept in its file, as the run keeps it.
class KeptInFile final : public BestScoreStore {
public:
    explicit KeptInFile(const std::string& path)
        : file_(path, [](const std::string& message) { reportProblem(message); }) {}
    std::int64_t best() const override { return file_.best(); }
    void gameEnded(std::int64_t score) override { file_.gameEnded(score); }

private:
    HighScoreFile file_;
};

// Everything a run holds, in the order it is built; destroyed in the
// reverse order, so the sound goes before the host that runs its device.
struct Run {
    Run(const Settings& s, RunPlan p)
        : settings(s),
          plan(std::move(p)),
          session(std::move(plan.session)),
          machine(session.machine()),
          game(session.game()),
          captureFolder(s.window.captureDir) {}

    const Settings& settings;
    RunPlan plan;
    Session session;
    Machine& machine;
    Game& game;
    std::unique_ptr<Host> host;
    WindowHost* window = nullptr;        // the host, when it is a window
    SoundSetup* soundForHost = nullptr;  // what the window's freeze and volume reach
    CaptureFolder captureFolder;         // where F12's screenshots go
    std::unique_ptr<KeptInFile> highScore;
    Captures captures;
    // Declared before the sound, which feeds it the chip's samples to the end.
    std::unique_ptr<VideoCaptures> video;
    std::unique_ptr<SoundSetup> sound;
};

// The host: no window, or a window (opened first of all, so that "cannot
// open a window" is the first thing said when there is no display).
bool openHost(Run& run) {
    const Settings& s = run.settings;
    if (s.headless) {
        run.host = std::make_unique<HeadlessHost>();
    } else {
        SdlOptions sdl;
        sdl.scale = s.window.scale;
        sdl.fullscreen = s.window.fullscreen;
        sdl.aspect = s.window.aspect;
        sdl.vsync = s.window.vsync;
        sdl.grab = s.window.grab;
        sdl.focusPause = s.window.focusPause;
        sdl.gamepads = s.window.gamepads;
        sdl.verbose = s.verbose;
        sdl.scriptedInput = s.inputPath.has_value() || s.autoplay;
        sdl.bindings = bindingsOf(s.bindings);
        sdl.renderer = s.window.renderer == Renderer::Own   ? SdlRenderer::Own
                       : s.window.renderer == Renderer::Sdl ? SdlRenderer::Sdl
                                                            : SdlRenderer::Auto;
        sdl.gpuProbe = "/proc/self/exe";  // answers GPU_PROBE_ARGUMENT in main
        // F9 starts and stops a video capture; `capturing` is what a "REC" note shows.
        sdl.toggleCapture = [&run] {
            if (run.video) run.video->toggle();
        };
        sdl.capturing = [&run] { return run.video && run.video->recording(); };
        sdl.screenshot = [&run] { return saveScreenshotNow(run.machine, run.captureFolder); };
        sdl.onFreeze = [&run](bool frozen) {
            if (run.soundForHost) run.soundForHost->setFrozen(frozen);
        };
        sdl.endSignalled = endSignalArrived;
        sdl.osd = s.window.osd;
        sdl.confirmQuit = s.window.confirmQuit;
        sdl.volume = s.sound.volume;
        sdl.onVolume = [&run](int volume) { return run.soundForHost && run.soundForHost->setVolume(volume); };
        try {
            std::unique_ptr<WindowHost> window = makeSdlHost(sdl);
            run.window = window.get();
            run.host = std::move(window);
        } catch (const NoDisplayError& e) {
            reportProblem(std::string("cannot open a window: ") + e.what() + "; use --headless to run without one");
            return false;
        }
    }
    return true;
}

VideoOptions videoOptionsOf(const Settings& s) {
    VideoOptions v;
    v.path = s.video.path;
    v.codec = s.video.codec;
    v.scale = s.video.scale;
    v.captureDir = s.window.captureDir;
    return v;
}

// Every output, opened only now that every check has passed.
bool openCaptures(Run& run) {
    const Settings& s = run.settings;
    Captures& c = run.captures;
    try {
        if (s.recordPath) c.recorder = std::make_unique<Recorder>(*s.recordPath, run.machine);
        if (s.tracePath) c.trace = std::make_unique<TraceWriter>(*s.tracePath, run.game.s);
        for (const auto& f : s.states) c.states.push_back(std::make_unique<StateDump>(f.refresh, f.path, run.game.s));
        for (const auto& f : s.screenshots)
            c.screenshots.push_back(std::make_unique<Screenshot>(f.refresh, f.path, run.machine));
        // The videos after the files above, whose open can still fail (a FIFO
        // that nobody reads) and which leave a file that was there as it was
        // until the run starts, whereas a video empties its file at once;
        // before the sound, which feeds them. An encoder that cannot start
        // leaves no other file behind.
        if (s.video.path || !s.headless) {
            VideoCaptures::Setup setup;
            setup.options = videoOptionsOf(s);
            setup.window = !s.headless;
            setup.progress = s.headless && isatty(STDERR_FILENO) == 1;
            setup.expectedRefreshes = run.plan.expectedRefreshes;
            setup.verbose = s.verbose;
            run.video = std::make_unique<VideoCaptures>(run.machine, setup);
        }
        SoundOptions sound;
        sound.settings = s.sound;
        sound.audioDevice = !s.headless && s.sound.device;
        sound.verbose = s.verbose;
        if (videoSupported()) sound.videoSink = run.video.get();
        run.sound = attachSound(run.machine, sound);
        run.soundForHost = run.sound.get();
    } catch (const std::runtime_error& e) {  // OutputOpenError, VideoError, a sound capture's
        reportProblem(e.what());
        c.discard();
        if (run.video) run.video->discard();
        return false;
    }
    return true;
}

// Completes every capture: the sound's after the others', the videos' last,
// as the sound feeds them to its end. Safe to call more than once.
void finishCaptures(Run& run) {
    run.captures.finish();
    if (run.sound) run.sound->finish();
    if (run.video) run.video->finish();
}

// The best score kept between runs: in the file --high-score-file names, in
// any run; else in the default file, in a window played from the keyboard
// (unless keep-high-score is off), so that scripted and headless runs stay
// the same from one run to the next.
void openHighScore(Run& run) {
    const Settings& s = run.settings;
    std::optional<std::string> path = s.highScoreFile;
    const bool played = !s.headless && !s.inputPath && !s.autoplay;
    if (!path && played && s.window.keepHighScore) path = defaultHighScorePath();
    if (!path) return;
    run.highScore = std::make_unique<KeptInFile>(*path);
}

// What the native program brings to the run: the end signals, its
// captures, the best score's file and the window's display.
SessionParts sessionParts(Run& run) {
    SessionParts parts;
    parts.endSignalled = endSignalArrived;
    parts.captures = [&run](std::int64_t n) {
        run.captures.onRefresh(n);
        // After the screenshots, so that a video's frame N is the screenshot of refresh N.
        if (run.video) run.video->onRefresh(n);
    };
    parts.finishCaptures = [&run] { finishCaptures(run); };
    parts.best = run.highScore.get();
    if (run.window)
        parts.showStatus = [window = run.window](bool attract, std::optional<std::int64_t> best) {
            window->showRunStatus(attract, best);
        };
    return parts;
}

}  // namespace

int runRetrace(const Settings& settings, ProgramFunction program, const std::optional<std::string>& settingsFile) {
    std::optional<RunPlan> plan = planRun(settings, settingsFile);
    if (!plan) return EXIT_USAGE;
    // Before SDL starts, which would take SIGINT and SIGTERM for itself.
    ignoreWriteSignals();
    catchEndSignals();
    Run run(settings, std::move(*plan));
    if (!openHost(run)) return EXIT_FAILED;
    if (!openCaptures(run)) return EXIT_USAGE;
    openHighScore(run);
    setDisplayLostHook([&run] { finishCaptures(run); });
    const RunEnd end = run.session.play(*run.host, sessionParts(run), program ? program : runProgram);
    finishCaptures(run);
    setDisplayLostHook(nullptr);
    return end.status;
}

}  // namespace retrace
