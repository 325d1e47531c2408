// SPDX-License-Identifier: GPL-2.0-or-later
// A run of the program, step by step: check everything, build the machine
// and the game, open the window, open the captures and the sound, attach
// the observers of each refresh in their order, play, and finish every
// capture on every way out.
#include "app/run.hpp"

#include <unistd.h>

#include <memory>

#include "app/key_names.hpp"
#include "app/run_checks.hpp"
#include "app/signals.hpp"
#include "app/sound_setup.hpp"
#include "capture/capture.hpp"
#include "capture/high_score_file.hpp"
#include "capture/recorder.hpp"
#include "capture/snapshot.hpp"
#include "capture/trace.hpp"
#include "capture/video_capture.hpp"
#include "cli/script_player.hpp"
#include "failure/failure.hpp"
#include "game/game.hpp"
#include "game/program.hpp"
#include "host/headless/headless_host.hpp"
#include "host/sdl/display_lost.hpp"
#include "host/sdl/sdl_host.hpp"
#include "tools/autoplay.hpp"
#include "tools/checks.hpp"

namespace retrace {

// The window host ends the program itself when the display is lost.
static_assert(DISPLAY_LOST_STATUS == EXIT_FAILED);

namespace {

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
    // Every capture, in the order of their observers: the recording, the
    // trace, the state dumps, the screenshots, the sound, the videos.
    CaptureList captures;
    VideoCaptures* video = nullptr;  // in the list
    std::unique_ptr<ScriptPlayer> player;
    std::unique_ptr<Autopilot> autopilot;
    std::unique_ptr<Checks> checks;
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
            throw Refusal(std::string("cannot open a window: ") + e.what() + "; use --headless to run without one",
                          MessageForm::Plain, EXIT_FAILED);
        }
    }
    run.machine.attachHost(run.host.get());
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
    if (s.recordPath) c.open<Recorder>(*s.recordPath, run.machine);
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
    run.highScore = std::make_unique<HighScoreFile>(*path, [](const std::string& message) { report(message); });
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
    machine.addRefreshObserver([c = &run.captures](std::int64_t n) { c->onRefresh(n); });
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
        report(e.what());
        status = EXIT_CHECK_FAILED;
    } catch (const FatalError& e) {
        if (run.checks) {
            // The rules never put an image off the screen: under --check that is a failed check.
            report(Checks::fatalErrorFailure(machine.refresh(), e.what()).what());
            status = EXIT_CHECK_FAILED;
        } else {
            // The game stops where it stands; nothing more is drawn.
            const std::string message = std::string(e.what()) + "\nHit any key to return to system";
            report("\n" + message, MessageForm::AsIs);
            // The captures are complete before the wait for a key, so that
            // nothing is lost if the program is killed while it waits.
            run.captures.finish();
            run.host->fatalErrorShown(message);
            status = EXIT_FATAL;
        }
    } catch (const std::exception& e) {
        report(std::string("internal error: ") + e.what());
        status = EXIT_FAILED;
    }
    if (status != EXIT_NORMAL) machine.restoreDisplayMode();
    return status;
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
    attachObservers(run);
    setDisplayLostHook([&run] { run.captures.finish(); });
    const int status = play(run, program ? program : runProgram);
    run.captures.finish();
    setDisplayLostHook(nullptr);
    return status;
}

}  // namespace retrace
