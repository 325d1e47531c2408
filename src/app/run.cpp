// SPDX-License-Identifier: GPL-2.0-or-later
// A run of the program, step by step: check everything, build the machine
// and the game, open the window, open the captures and the sound, attach
// the observers of each refresh in their order, play, and finish every
// capture on every way out.
#include "app/run.hpp"

#include <unistd.h>

#include <iostream>
#include <memory>
#include <vector>

#include "app/key_names.hpp"
#include "app/run_checks.hpp"
#include "app/signals.hpp"
#include "app/sound_setup.hpp"
#include "capture/high_score_file.hpp"
#include "capture/output_path.hpp"
#include "capture/recorder.hpp"
#include "capture/screenshot.hpp"
#include "capture/trace.hpp"
#include "capture/video_capture.hpp"
#include "cli/script_player.hpp"
#include "game/game.hpp"
#include "game/program.hpp"
#include "host/headless/headless_host.hpp"
#include "host/sdl/display_lost.hpp"
#include "host/sdl/sdl_host.hpp"
#include "tools/autoplay.hpp"
#include "tools/checks.hpp"

namespace retrace {

namespace {

// Every capture of the run but the sound's, in the order their observers run.
struct Captures {
    std::unique_ptr<Recorder> recorder;
    std::unique_ptr<TraceWriter> trace;
    std::vector<std::unique_ptr<StateDump>> states;
    std::vector<std::unique_ptr<Screenshot>> screenshots;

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

// Everything a run holds, in the order it is built; destroyed in the
// reverse order, so the sound goes before the host that runs its device.
struct Run {
    Run(const Settings& s, RunPlan p) : settings(s), plan(std::move(p)), machine(plan.machine), game(machine) {}

    const Settings& settings;
    RunPlan plan;
    Machine machine;
    Game game;
    std::unique_ptr<Host> host;
    WindowHost* window = nullptr;        // the host, when it is a window
    SoundSetup* soundForHost = nullptr;  // what the window's freeze and volume reach
    std::unique_ptr<HighScoreFile> highScore;
    Captures captures;
    // Declared before the sound, which feeds it the chip's samples to the end.
    std::unique_ptr<VideoCaptures> video;
    std::unique_ptr<SoundSetup> sound;
    std::unique_ptr<ScriptPlayer> player;
    std::unique_ptr<Autopilot> autopilot;
    std::unique_ptr<Checks> checks;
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
        sdl.onFreeze = [&run](bool frozen) {
            if (run.soundForHost) run.soundForHost->setFrozen(frozen);
        };
        sdl.endSignalled = endSignalArrived;
        sdl.osd = s.window.osd;
        sdl.confirmQuit = s.window.confirmQuit;
        sdl.volume = s.sound.volume;
        sdl.onVolume = [&run](int volume) { return run.soundForHost && run.soundForHost->setVolume(volume); };
        sdl.captureDir = s.window.captureDir;
        try {
            std::unique_ptr<WindowHost> window = makeSdlHost(sdl);
            run.window = window.get();
            run.host = std::move(window);
        } catch (const NoDisplayError& e) {
            reportProblem(std::string("cannot open a window: ") + e.what() + "; use --headless to run without one");
            return false;
        }
    }
    run.machine.attachHost(run.host.get());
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
    run.highScore = std::make_unique<HighScoreFile>(*path, [](const std::string& message) { reportProblem(message); });
}

// The observers of each refresh, in this order: the end signals and the
// script or the autopilot (so that the input of refresh N comes before
// anything else of it), the recorder, the trace, the state dumps, the
// screenshots, the videos (so that a video's frame N is the screenshot of
// refresh N), and the checks last (so that the captures hold the refresh
// that fails).
void attachObservers(Run& run) {
    Machine& machine = run.machine;
    machine.addRefreshObserver([&machine](std::int64_t) {
        if (endSignalArrived()) machine.requestEnd();
    });
    if (run.plan.script) {
        run.player = std::make_unique<ScriptPlayer>(std::move(*run.plan.script), machine, run.plan.endWhenScriptDone);
        machine.addRefreshObserver([p = run.player.get()](std::int64_t r) { p->onRefresh(r); });
    }
    if (run.settings.autoplay) {
        run.autopilot = std::make_unique<Autopilot>(run.game, machine);
        machine.addRefreshObserver([a = run.autopilot.get()](std::int64_t r) { a->onRefresh(r); });
    }
    Captures& c = run.captures;
    if (c.recorder) machine.addRefreshObserver([r = c.recorder.get()](std::int64_t n) { r->onRefresh(n); });
    if (c.trace) machine.addRefreshObserver([t = c.trace.get()](std::int64_t n) { t->onRefresh(n); });
    for (auto& s : c.states) machine.addRefreshObserver([d = s.get()](std::int64_t n) { d->onRefresh(n); });
    for (auto& s : c.screenshots) machine.addRefreshObserver([d = s.get()](std::int64_t n) { d->onRefresh(n); });
    if (run.video) machine.addRefreshObserver([v = run.video.get()](std::int64_t n) { v->onRefresh(n); });
    // What the window shows besides the game: the attract screen is up while
    // no game runs (no lives); a game has ended when its game-over flag rises.
    if (run.window || run.highScore) {
        machine.addRefreshObserver([&run, over = false](std::int64_t) mutable {
            const GameState& state = run.game.s;
            const bool ended = state.gameOver != 0;
            if (ended && !over && run.highScore) run.highScore->gameEnded(state.score);
            over = ended;
            std::optional<std::int64_t> best;
            if (run.highScore) best = run.highScore->best();
            if (run.window) run.window->showRunStatus(state.lives == 0, best);
        });
    }
    if (run.settings.check) {
        run.checks = std::make_unique<Checks>(run.game);
        machine.addRefreshObserver([c = run.checks.get()](std::int64_t n) { c->onRefresh(n); });
    }
}

// Runs the program on the machine to its end; returns the exit status.
int play(Run& run, ProgramFunction program) {
    Machine& machine = run.machine;
    int status = EXIT_NORMAL;
    try {
        machine.start();
        program(run.game);
    } catch (const CheckFailure& e) {
        reportProblem(e.what());
        status = EXIT_CHECK_FAILED;
    } catch (const FatalError& e) {
        if (run.checks) {
            // The rules never put an image off the screen: under --check that is a failed check.
            reportProblem(Checks::fatalErrorFailure(machine.refresh(), e.what()).what());
            status = EXIT_CHECK_FAILED;
        } else {
            // The game stops where it stands; nothing more is drawn.
            const std::string message = std::string(e.what()) + "\nHit any key to return to system";
            std::cerr << "\n" << message << std::endl;
            // The captures are complete before the wait for a key, so that
            // nothing is lost if the program is killed while it waits.
            finishCaptures(run);
            run.host->fatalErrorShown(message);
            status = EXIT_FATAL;
        }
    } catch (const std::exception& e) {
        reportProblem(std::string("internal error: ") + e.what());
        status = EXIT_FAILED;
    }
    if (status != EXIT_NORMAL) machine.restoreDisplayMode();
    return status;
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
    attachObservers(run);
    setDisplayLostHook([&run] { finishCaptures(run); });
    const int status = play(run, program ? program : runProgram);
    finishCaptures(run);
    setDisplayLostHook(nullptr);
    return status;
}

}  // namespace retrace
