// SPDX-License-Identifier: GPL-2.0-or-later
// One run of the game, the same for every host (the native program, with
// or without a window, and the browser page): the machine as the settings
// and the script configure it, the observers of each refresh in their
// order, the best score kept between runs, and what a failure ends in.
//
// A host brings only what is its own: the Host that paces and shows the
// machine, its sound, where the best score is kept (a file, the browser's
// storage), its captures, and its events (an end signal, the port's
// display told of the run at each refresh).
//
// The observers of each refresh run in this order: the end signal and the
// script or the autopilot (so that the input of refresh N comes before
// anything else of it), the captures (so that they hold refresh N's input),
// the best score and the port's display, and the checks last (so that the
// captures hold the refresh that fails).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "capture/capture.hpp"
#include "cli/script.hpp"
#include "cli/settings.hpp"
#include "failure/failure.hpp"
#include "game/game.hpp"
#include "machine/machine.hpp"

namespace retrace {

// The time of day of a run with no clock given and not headless: the local
// time now, in hundredths since midnight.
std::int64_t localTimeOfDayHundredths();

// What a run is, from the settings and the script.
struct SessionSetup {
    MachineConfig machine;
    std::optional<InputScript> script;
    // A headless run that only its script can end: once the script has been
    // played and every key it typed has been read, the run is ending, so
    // that a typed Escape the game never read (a full keyboard buffer, a
    // flush) cannot leave it running for ever.
    bool endWhenScriptDone = false;
    bool autoplay = false;  // the autopilot gives the keys
    bool check = false;     // the checks after every tick
};

// The seed is the command line's, else the script's, else the clock's; the
// time of day at refresh 0 likewise, else 12:00:00 headless and the local
// time of day in a window; --refreshes limits the run.
SessionSetup sessionSetupFor(const Settings& settings, std::optional<InputScript> script);

// Where the best score is kept between runs.
class BestScoreStore {
public:
    virtual ~BestScoreStore() = default;
    virtual std::int64_t best() const = 0;
    // A game ended with this score: kept when above the best.
    virtual void gameEnded(std::int64_t score) = 0;
};

// What a host gives the run besides its Host.
struct SessionParts {
    // Asked at every refresh: true once the run is to end (a signal came).
    std::function<bool()> endSignalled;
    // The captures, in their order (a CaptureList): refreshed at each
    // refresh, and finished before a fatal error's wait (and by the host on
    // every way out).
    Capture* captures = nullptr;
    BestScoreStore* best = nullptr;  // nothing: none kept
    // At each refresh: whether the attract screen is up (no game runs), and
    // the best score kept (nothing: none is).
    std::function<void(bool attract, std::optional<std::int64_t> best)> showStatus;
};

class ScriptPlayer;
class Autopilot;
class Checks;

// How the run ended.
struct RunEnd {
    int status = EXIT_NORMAL;
    std::string problem;  // what went wrong, as reported (a failed check, an internal error)
};

class Session {
public:
    explicit Session(SessionSetup setup);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    Machine& machine() { return machine_; }
    Game& game() { return game_; }

    // What runs on the machine: runProgram, or a stand-in in tests.
    using Program = void (*)(Game& game);

    // Attaches `host` and the observers, and runs `program` to its end.
    // The game's fatal error is printed, the captures are completed, and
    // the host shows it and waits for a key (status 255); a failed check
    // ends the run with status 3, under --check a fatal error too.
    RunEnd play(Host& host, SessionParts parts, Program program);

private:
    void attachObservers();
    RunEnd run(Program program);

    SessionSetup setup_;
    Machine machine_;
    Game game_;
    Host* host_ = nullptr;
    SessionParts parts_;
    std::unique_ptr<ScriptPlayer> player_;
    std::unique_ptr<Autopilot> autopilot_;
    std::unique_ptr<Checks> checks_;
};

}  // namespace retrace
