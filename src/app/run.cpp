// SPDX-License-Identifier: GPL-2.0-or-later
// A run of the native program, step by step: check everything, build the
// run (session/session.hpp: the machine, the game, the observers of each
// refresh in their order, what a failure ends in), open the window, open
// the captures and the sound, keep the best score in its file, play, and
// finish every capture on every way out.
#include "app/run.hpp"

#include <unistd.h>

#include <memory>

#include "app/key_names.hpp"
#include "app/run_checks.hpp"
#include "app/screenshot_key.hpp"
#include "app/signals.hpp"
#include "app/sound_setup.hpp"
#include "capture/atomic_write.hpp"
#include "capture/capture.hpp"
#include "capture/capture_folder.hpp"
#include "capture/high_score_file.hpp"
#include "capture/recorder.hpp"
#include "capture/snapshot.hpp"
#include "capture/trace.hpp"
#include "capture/video_capture.hpp"
#include "cli/binding_names.hpp"
#include "failure/failure.hpp"
#include "game/program.hpp"
#include "host/headless/headless_host.hpp"
#include "host/sdl/display_lost.hpp"
#include "host/sdl/sdl_host.hpp"

namespace retrace {

namespace {

// The best score kept in its file, as the run keeps it.
class KeptInFile final : public BestScoreStore {
public:
    explicit KeptInFile(const std::string& path) : file_(path, [](const std::string& message) { report(message); }) {}
    std::int64_t best() const override { return file_.best(); }
    void gameEnded(std::int64_t score) override { file_.gameEnded(score); }
    // high-score.game beside the best score's file.
    void bestGameRecorded(const std::string& recording) override {
        const std::string path = highScoreGamePath(file_.path());
        if (auto failure = writeFileAtomically(path, recording)) report(failure->message);
    }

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
    // Every capture, in the order of their observers: the recording, the
    // trace, the state dumps, the screenshots, the sound, the videos.
    CaptureList captures;
    VideoCaptures* video = nullptr;          // in the list
    Recorder* recorder = nullptr;            // in the list
    bool frozen = false, rewinding = false;  // the sound is silent meanwhile
};

// The host: no window, or a window (opened first of all, so that "cannot
// open a window" is the first thing said when there is no display).
void openHost(Run& run) {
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
            run.frozen = frozen;
            if (run.soundForHost) run.soundForHost->setFrozen(run.frozen || run.rewinding);
        };
        sdl.endSignalled = endSignalArrived;
        sdl.osd = s.window.osd;
        sdl.confirmQuit = s.window.confirmQuit;
        sdl.volume = s.sound.volume;
        sdl.onVolume = [&run](int volume) { return run.soundForHost && run.soundForHost->setVolume(volume); };
        sdl.replay = s.replayPath.has_value();
        sdl.travel = travelHooksOf(run.session, sdl.replay);
        sdl.travelKeys = {bindingNamesInForce(s.bindings, Action::Rewind),
                          bindingNamesInForce(s.bindings, Action::SaveState),
                          bindingNamesInForce(s.bindings, Action::LoadState)};
        try {
            std::unique_ptr<WindowHost> window = makeSdlHost(sdl);
            run.window = window.get();
            run.host = std::move(window);
        } catch (const NoDisplayError& e) {
            throw Refusal(std::string("cannot open a window: ") + e.what() + "; use --headless to run without one",
                          MessageForm::Plain, EXIT_FAILED);
        }
    }
}

VideoOptions videoOptionsOf(const Settings& s) {
    VideoOptions v;
    v.path = s.video.path;
    v.codec = s.video.codec;
    v.scale = s.video.scale;
    v.captureDir = s.window.captureDir;
    return v;
}

// Every output, opened only now that every check has passed; a Refusal
// when one cannot be, and then none of them is left behind.
void openCaptures(Run& run) {
    const Settings& s = run.settings;
    CaptureList& c = run.captures;
    if (s.recordPath) run.recorder = &c.open<Recorder>(*s.recordPath, run.machine);
    if (s.tracePath) c.open<TraceWriter>(*s.tracePath, run.game.s);
    for (const auto& f : s.states) c.open<Snapshot>(f.refresh, f.path, stateDocumentOf(run.game.s));
    for (const auto& f : s.screenshots) c.open<Snapshot>(f.refresh, f.path, screenPngOf(run.machine));
    // The videos open after the files above, whose open can still fail (a
    // FIFO that nobody reads) and which leave a file that was there as it
    // was until the run starts, whereas a video writes its file at once; and
    // before the sound, which feeds them. They follow the sound in the list,
    // so that the sound renders the chip to the end of the run before they
    // finish. An encoder that cannot start leaves no other file behind.
    std::unique_ptr<VideoCaptures> video;
    try {
        if (s.video.path || !s.headless) {
            VideoCaptures::Setup setup;
            setup.options = videoOptionsOf(s);
            setup.window = !s.headless;
            setup.progress = s.headless && isatty(STDERR_FILENO) == 1;
            setup.expectedRefreshes = run.plan.expectedRefreshes;
            setup.verbose = s.verbose;
            video = std::make_unique<VideoCaptures>(run.machine, setup);
        }
        SoundOptions sound;
        sound.settings = s.sound;
        sound.audioDevice = !s.headless && s.sound.device;
        sound.verbose = s.verbose;
        if (videoSupported()) sound.videoSink = video.get();
        run.soundForHost = &c.add(attachSound(run.machine, sound));
    } catch (...) {
        c.discard();
        if (video) video->discard();
        throw;
    }
    if (video) run.video = &c.add(std::move(video));
}

// The best score kept between runs, in the file the plan names (if any).
void openHighScore(Run& run) {
    const std::optional<std::string>& path = run.plan.highScorePath;
    if (!path) return;
    run.highScore = std::make_unique<KeptInFile>(*path);
}

// What the native program brings to the run: the end signals, its
// captures, the best score's file and the window's display.
SessionParts sessionParts(Run& run) {
    SessionParts parts;
    parts.endSignalled = endSignalArrived;
    parts.captures = &run.captures;
    parts.best = run.highScore.get();
    parts.recorder = run.recorder;
    if (run.soundForHost) parts.sound = run.soundForHost->travel();
    if (run.window) {
        // The game's HIGH starts from the best score kept: the window shows no other.
        parts.showStatus = [window = run.window](bool attract, std::optional<std::int64_t>) {
            window->showRunStatus(attract, std::nullopt);
        };
        parts.say = [window = run.window](const std::string& text) { window->say(text); };
        parts.replayEnded = [window = run.window] { window->replayEnded(); };
        parts.rewinding = [&run](bool rewinding) {
            run.rewinding = rewinding;
            if (run.soundForHost) run.soundForHost->setFrozen(run.frozen || run.rewinding);
        };
    }
    return parts;
}

}  // namespace

int runRetrace(const Settings& settings, ProgramFunction program, const std::optional<std::string>& settingsFile) {
    std::unique_ptr<Run> made;
    try {
        RunPlan plan = planRun(settings, settingsFile);
        // Before SDL starts, which would take SIGINT and SIGTERM for itself.
        ignoreWriteSignals();
        catchEndSignals();
        made = std::make_unique<Run>(settings, std::move(plan));
        openHost(*made);
        openCaptures(*made);
    } catch (const Refusal& refusal) {
        // Said while the window (if any) is still there, which goes after it.
        report(refusal);
        return refusal.status();
    }
    Run& run = *made;
    openHighScore(run);
    setDisplayLostHook([&run] { run.captures.finish(); });
    const RunEnd end = run.session.play(*run.host, sessionParts(run), program ? program : runProgram);
    run.captures.finish();
    setDisplayLostHook(nullptr);
    return end.status;
}

}  // namespace retrace
