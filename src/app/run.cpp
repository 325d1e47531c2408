#include "app/run.hpp"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <memory>
#include <unistd.h>
#include <vector>

#include "tools/autoplay.hpp"
#include "tools/checks.hpp"
#include "cli/config.hpp"
#include "tools/icon.hpp"
#include "cli/manpage.hpp"
#include "capture/output_file.hpp"
#include "capture/recorder.hpp"
#include "capture/screenshot.hpp"
#include "cli/script.hpp"
#include "app/script_player.hpp"
#include "app/sound_setup.hpp"
#include "capture/trace.hpp"
#include "capture/video_capture.hpp"
#include "game/game.hpp"
#include "game/program.hpp"
#include "host/headless/headless_host.hpp"
#include "host/sdl/sdl_host.hpp"

namespace retrace {

namespace {

// Set by SIGINT/SIGTERM in a headless run; a refresh observer turns it into
// the machine's end request, so the game shuts down by itself and every
// capture is completed. A signal handler can only reach a flag of its own.
volatile std::sig_atomic_t endSignalled = 0;

extern "C" void onEndSignal(int) { endSignalled = 1; }

void catchEndSignals() {
    struct sigaction action {};
    action.sa_handler = onEndSignal;
    sigemptyset(&action.sa_mask);
    // A second signal ends the program at once, the system's way.
    action.sa_flags = SA_RESETHAND;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

void usageProblem(const std::string& text) {
    reportProblem(text);
    std::cerr << "Try 'retrace --help'." << std::endl;
}

// The local time of day now, in hundredths since midnight.
std::int64_t localTimeOfDayHundredths() {
    auto now = std::chrono::system_clock::now();
    std::time_t t = std::chrono::system_clock::to_time_t(now);
    std::tm local{};
    localtime_r(&t, &local);
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    int seconds = local.tm_sec > 59 ? 59 : local.tm_sec;  // a leap second
    return ((std::int64_t(local.tm_hour) * 60 + local.tm_min) * 60 + seconds) * 100 + ms / 10;
}

// Every capture of the run, in the order their observers run.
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
    // The run stops before it starts: the screenshots and state dumps made
    // so far would be left as empty files, so they go.
    void discard() {
        for (auto& s : states) s->discard();
        for (auto& s : screenshots) s->discard();
    }
};

}  // namespace

namespace {

// What an option prints instead of a run.
int printText(const std::string& text) {
    std::cout << text << std::flush;
    if (!std::cout) {
        reportProblem("cannot write to the standard output");
        return EXIT_FAILED;
    }
    return EXIT_NORMAL;
}

// The settings file under the command line: the file named with --config,
// else the default one if it exists (a headless run reads none, unless it
// writes one). `path` and `named` tell which file it was. Returns false
// when the file cannot be used (the reason has been reported).
bool readSettings(const Options& commandLine, Options& settings, std::optional<std::string>& path, bool& named) {
    named = commandLine.configPath.has_value();
    path = commandLine.configPath;
    if (!path && !commandLine.noConfig && (!commandLine.headless || commandLine.writeConfig))
        path = defaultConfigPath();
    if (!path || commandLine.noConfig) return true;
    std::error_code ec;
    const auto status = std::filesystem::status(*path, ec);
    // A file that is not there is no settings at all, unless it was named
    // to be read; one named to be written need not exist yet.
    if (status.type() == std::filesystem::file_type::not_found && (!named || commandLine.writeConfig)) return true;
    try {
        applyConfigFile(*path, settings, [](const std::string& warning) { std::cerr << warning << std::endl; });
    } catch (const ConfigError& e) {
        std::cerr << e.what() << std::endl;
        return false;
    }
    return true;
}

}  // namespace

int runCommandLine(std::span<const std::string> args) {
    Options options;
    try {
        options = parseOptions(args);
    } catch (const OptionError& e) {
        usageProblem(e.what());
        return EXIT_USAGE;
    }
    if (options.help) return printText(usageText());
    if (options.version) return printText(versionText());
    if (options.manPage) return printText(manPageText());
    if (options.bashCompletion) return printText(bashCompletionText());
    if (options.renderIcon) {
        std::string error;
        if (!writeIconPng(options.renderIcon->path, renderIcon(options.renderIcon->size), &error)) {
            reportProblem(error);
            return EXIT_USAGE;
        }
        return EXIT_NORMAL;
    }
    if (options.configPath && options.noConfig) {
        usageProblem("--config and --no-config contradict each other; use one of them");
        return EXIT_USAGE;
    }

    Options settings;
    std::optional<std::string> configPath;
    bool named = false;
    if (!readSettings(options, settings, configPath, named)) return EXIT_USAGE;
    // The command line again, over the file: it parsed once, so it parses now.
    options = parseOptions(args, std::move(settings));

    if (options.writeConfig) {
        if (!configPath) {
            usageProblem("no home folder to put the settings in; name a file with --config FILE");
            return EXIT_USAGE;
        }
        try {
            writeConfigFile(*configPath, options, named);
        } catch (const ConfigError& e) {
            reportProblem(e.what());
            return EXIT_USAGE;
        }
        std::cout << "retrace: settings written to " << *configPath << std::endl;
        return EXIT_NORMAL;
    }
    return runRetrace(options);
}

int runRetrace(const Options& options, ProgramFunction program) {
    if (!program) program = runProgram;
    // The script first: its seed and clock count unless the command line gives them.
    std::optional<InputScript> script;
    if (options.inputPath) {
        try {
            script = loadScript(*options.inputPath);
        } catch (const ScriptReadError& e) {
            reportProblem(e.what());
            return EXIT_USAGE;
        } catch (const ScriptError& e) {
            std::cerr << e.what() << std::endl;
            return EXIT_USAGE;
        }
    }

    if (options.autoplay && script) {
        usageProblem("--autoplay and --input both give the keys; use one of them");
        return EXIT_USAGE;
    }
    if (options.headless && !options.refreshes && !(script && script->endsProgram())) {
        reportProblem("headless needs --refreshes N or an --input script that ends the program");
        return EXIT_USAGE;
    }
    if (options.refreshes) {
        auto check = [&](const char* option, const RefreshFile& f) {
            if (f.refresh < *options.refreshes) return true;
            usageProblem(std::string(option) + " " + std::to_string(f.refresh) + ":" + f.path + ": refresh " +
                         std::to_string(f.refresh) + " is never run (--refreshes " +
                         std::to_string(*options.refreshes) + " runs refreshes 0.." +
                         std::to_string(*options.refreshes - 1) + ")");
            return false;
        };
        for (const auto& f : options.screenshots)
            if (!check("--screenshot", f)) return EXIT_USAGE;
        for (const auto& f : options.states)
            if (!check("--state", f)) return EXIT_USAGE;
    }

    MachineConfig config;
    config.seed = options.seed ? options.seed : script ? script->seed : std::nullopt;
    if (options.clockHundredths) config.startHundredths = *options.clockHundredths;
    else if (script && script->clockHundredths) config.startHundredths = *script->clockHundredths;
    else if (!options.headless) config.startHundredths = localTimeOfDayHundredths();
    config.refreshLimit = options.refreshes;

    Machine machine(config);
    Game game(machine);

    // The video captures: --video, and F9 in the window. Declared before the
    // sound, which feeds them its samples to the end; opened first, so that
    // a video that cannot be made leaves no other file behind.
    std::unique_ptr<VideoCaptures> video;
    if (options.video.path || !options.headless) {
        VideoCaptures::Setup setup{options.video, !options.headless, options.headless && isatty(STDERR_FILENO) == 1,
                                   options.refreshes, options.sound.verbose};
        if (script && script->endsProgram() && !script->events.empty() &&
            (!setup.expectedRefreshes || script->events.back().refresh < *setup.expectedRefreshes))
            setup.expectedRefreshes = script->events.back().refresh + 1;
        try {
            video = std::make_unique<VideoCaptures>(machine, setup);
        } catch (const VideoError& e) {
            reportProblem(e.what());
            return EXIT_USAGE;
        }
    }

    // Every output is opened before anything starts, so that a bad path
    // stops the program before it has done anything.
    Captures captures;
    try {
        if (options.recordPath)
            captures.recorder = std::make_unique<Recorder>(std::make_unique<OutputFile>(*options.recordPath), machine);
        if (options.tracePath)
            captures.trace = std::make_unique<TraceWriter>(std::make_unique<OutputFile>(*options.tracePath), game.s);
        for (const auto& f : options.states)
            captures.states.push_back(
                std::make_unique<StateDump>(f.refresh, std::make_unique<OutputFile>(f.path), game.s));
        for (const auto& f : options.screenshots)
            captures.screenshots.push_back(std::make_unique<Screenshot>(f.refresh, f.path, machine));
    } catch (const OutputOpenError& e) {
        reportProblem(e.what());
        captures.discard();
        if (video) video->discard();
        return EXIT_USAGE;
    }

    // Declared before the sound, so that the sound goes before the host that
    // runs its device.
    std::unique_ptr<Host> host;
    std::unique_ptr<SoundSetup> sound;
    SoundOptions soundOptions = options.sound;
    if (videoSupported()) soundOptions.videoSink = video.get();
    soundOptions.audioDevice = !options.headless && !options.sound.noSound;
    try {
        sound = attachSound(machine, soundOptions);
    } catch (const std::runtime_error& e) {
        reportProblem(e.what());
        captures.discard();
        if (video) video->discard();
        return EXIT_USAGE;
    }

    if (options.headless) {
        host = std::make_unique<HeadlessHost>();
    } else {
        SdlOptions sdl = options.sdl;
        sdl.scriptedInput = options.inputPath.has_value() || options.autoplay;
        sdl.bindings = bindingsInForce(options);
        SoundSetup* soundSetup = sound.get();
        sdl.onFreeze = [soundSetup](bool frozen) { soundSetup->setFrozen(frozen); };
        if (video) {
            sdl.toggleCapture = [v = video.get()] { v->toggle(); };
            sdl.capturing = [v = video.get()] { return v->recording(); };
        }
        try {
            host = makeSdlHost(sdl);
        } catch (const NoDisplayError& e) {
            reportProblem(std::string("cannot open a window: ") + e.what() + "; use --headless to run without one");
            sound->finish();
            captures.discard();
            if (video) video->discard();
            return EXIT_FAILED;
        }
    }
    machine.attachHost(host.get());

    // The observers of each refresh, in this order: the end signals and the
    // script (so that the input of refresh N comes before anything else of
    // it), the recorder, the trace, the state dumps, the screenshots, the
    // videos (so that a video's frame N is the screenshot of refresh N).
    if (options.headless) {
        endSignalled = 0;
        catchEndSignals();
        machine.addRefreshObserver([&machine](std::int64_t) {
            if (endSignalled) machine.requestEnd();
        });
    }
    std::unique_ptr<ScriptPlayer> player;
    if (script) {
        player = std::make_unique<ScriptPlayer>(std::move(*script), machine);
        machine.addRefreshObserver([p = player.get()](std::int64_t r) { p->onRefresh(r); });
    }
    std::unique_ptr<Autopilot> autopilot;
    if (options.autoplay) {
        autopilot = std::make_unique<Autopilot>(game, machine);
        machine.addRefreshObserver([a = autopilot.get()](std::int64_t r) { a->onRefresh(r); });
    }
    if (captures.recorder)
        machine.addRefreshObserver([r = captures.recorder.get()](std::int64_t n) { r->onRefresh(n); });
    if (captures.trace) machine.addRefreshObserver([t = captures.trace.get()](std::int64_t n) { t->onRefresh(n); });
    for (auto& s : captures.states) machine.addRefreshObserver([d = s.get()](std::int64_t n) { d->onRefresh(n); });
    for (auto& s : captures.screenshots)
        machine.addRefreshObserver([d = s.get()](std::int64_t n) { d->onRefresh(n); });
    if (video) machine.addRefreshObserver([v = video.get()](std::int64_t n) { v->onRefresh(n); });
    // The checks last, so that the captures hold the refresh that fails.
    std::unique_ptr<Checks> checks;
    if (options.check) {
        checks = std::make_unique<Checks>(game);
        machine.addRefreshObserver([c = checks.get()](std::int64_t n) { c->onRefresh(n); });
    }

    int status = EXIT_NORMAL;
    try {
        machine.start();
        program(game);
    } catch (const CheckFailure& e) {
        reportProblem(e.what());
        machine.restoreDisplayMode();
        status = EXIT_CHECK_FAILED;
    } catch (const FatalError& e) {
        if (checks) {
            // The rules never put an image off the screen: under --check that is a failed check.
            reportProblem(Checks::fatalErrorFailure(machine.refresh(), e.what()).what());
            status = EXIT_CHECK_FAILED;
        } else {
            // The game stops where it stands; nothing more is drawn.
            std::string message = std::string(e.what()) + "\nHit any key to return to system";
            std::cerr << "\n" << message << std::endl;
            // The captures are complete before the wait for a key, so that
            // nothing is lost if the program is killed while it waits.
            captures.finish();
            sound->finish();
            if (video) video->finish();
            host->fatalErrorShown(message);
            status = EXIT_FATAL;
        }
        machine.restoreDisplayMode();
    } catch (const std::exception& e) {
        reportProblem(std::string("internal error: ") + e.what());
        machine.restoreDisplayMode();
        status = EXIT_FAILED;
    }

    captures.finish();
    sound->finish();
    if (video) video->finish();
    return status;
}

}  // namespace retrace
