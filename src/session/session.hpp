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
#include <vector>

#include "capture/capture.hpp"
#include "cli/script.hpp"
#include "cli/settings.hpp"
#include "failure/failure.hpp"
#include "game/game.hpp"
#include "machine/machine.hpp"
#include "session/timeline.hpp"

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
    // The time line: where the states of F5, F6 and a script's save-state
    // and load-state are kept (nothing: none), how far back a rewind is
    // quick, and a state to start from (--load-state).
    std::shared_ptr<StateStore> states;
    std::int64_t rewindRefreshes = 60 * 70;
    std::int64_t rewindSpeed = 1;  // refreshes gone back per refresh shown while the rewind is held
    std::optional<SavedState> startState;
    // The script is a recording the player watches (--replay): played
    // without its end, held at its end, seeked through and taken over.
    bool replay = false;
};

// The seed is the command line's, else the script's, else the clock's; the
// time of day at refresh 0 likewise, else 12:00:00 headless and the local
// time of day in a window; --refreshes limits the run. Where the states are
// kept is the host's to say (the native program: statesInFolder of
// defaultStatesFolder; the page: the browser's storage).
SessionSetup sessionSetupFor(const Settings& settings, std::optional<InputScript> script);

// Where the best score is kept between runs.
class BestScoreStore {
public:
    virtual ~BestScoreStore() = default;
    virtual std::int64_t best() const = 0;
    // A game ended with this score: kept when above the best.
    virtual void gameEnded(std::int64_t score) = 0;
    // The recording of the run up to the game that just became the best
    // (kept beside the best score, so that it can be verified).
    virtual void bestGameRecorded(const std::string& /*recording*/) {}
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
    // The sound device, for the time line's snapshots (nothing: no sound).
    TravelSound* sound = nullptr;
    // The recording (in the captures), which writes the time line as played.
    Recorder* recorder = nullptr;
    // Told once when a game of the run is assisted (a rewind, a state loaded).
    std::function<void()> assisted;
    // A game ended with this score, helped by a jump in time or not.
    std::function<void(std::int64_t score, bool assisted)> gameEnded;
    // A message for the player (the window's or the page's panel).
    std::function<void(const std::string& text)> say;
    // Going back in time began or ended: the sound is silent meanwhile.
    std::function<void(bool rewinding)> rewinding;
    // The replay reached its end (the host pauses it there).
    std::function<void()> replayEnded;
    // At every refresh after the captures (the --verify count of games).
    std::function<void(std::int64_t refresh)> watch;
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
    // The run's time line (from play() on).
    Timeline* timeline() { return timeline_.get(); }
    // The game now running (or the last) was helped by a jump in time.
    bool gameAssisted() const { return gameAssisted_; }

    // The player's travels in time (the window's and the page's keys),
    // done as the next refresh begins: while the rewind is held, each
    // refresh goes back one (as far as the rewind window reaches); a save
    // keeps the state as NAME.state, a load goes back to it.
    void holdRewind(bool held) { rewindHeld_ = held; }
    void askSave(std::string name = "quick") { saveAsked_ = std::move(name); }
    void askLoad(std::string name = "quick") { loadAsked_ = std::move(name); }

    // The replay viewer (a setup with `replay`). Watching, the recording
    // gives the keys; the speed shows one refresh of every 1, 2, 4 or 8
    // (silent when faster than 1×); a seek goes back or on from the refresh
    // shown last, through the keyframes (the recording re-run unseen from
    // the nearest), as soon as the host has begun the refresh; the next
    // refresh after a step or a seek is shown whatever the speed. Taking
    // over (at once) ends the watching: the rest of the recording is an
    // abandoned branch, and the player plays on as a new, assisted time line.
    bool watching() const { return watching_; }
    void setSpeed(int times);
    int speed() const { return speed_; }
    void askSeek(std::int64_t refreshes);
    void askSeekStart();
    void stepped();
    void takeOver();
    // The refresh the replay holds at: its end (the run's end or its last
    // refresh, or where its game quit).
    std::int64_t replayEnd() const { return replayEnd_; }

    // What runs on the machine: runProgram, or a stand-in in tests.
    using Program = void (*)(Game& game);

    // Attaches `host` and the observers, and runs `program` to its end.
    // The game's fatal error is printed, the captures are completed, and
    // the host shows it and waits for a key (status 255); a failed check
    // ends the run with status 3, under --check a fatal error too.
    RunEnd play(Host& host, SessionParts parts, Program program);

private:
    class ShownHost;
    void attachObservers();
    void hostBegan(std::int64_t refresh);
    std::vector<ScriptEvent> playedBefore(std::int64_t refresh) const;
    void seekTo(std::int64_t target);
    std::string bestGameRecording() const;
    void travel(std::int64_t refresh);
    RunEnd run(Program program);

    SessionSetup setup_;
    Machine machine_;
    Game game_;
    Host* host_ = nullptr;
    SessionParts parts_;
    std::unique_ptr<ScriptPlayer> player_;
    std::unique_ptr<Autopilot> autopilot_;
    std::unique_ptr<Checks> checks_;
    std::unique_ptr<Timeline> timeline_;
    bool gameAssisted_ = false;
    bool assistedSaid_ = false;
    bool rewindHeld_ = false;
    std::optional<std::int64_t> rewindFrom_;  // the refresh the rewind held began at
    std::optional<std::string> saveAsked_, loadAsked_;
    std::unique_ptr<ShownHost> shown_;
    bool watching_ = false;
    int speed_ = 1;
    std::int64_t replayEnd_ = INT64_MAX;
    std::optional<std::int64_t> seekBy_;  // refreshes on (or back) from the one shown last
    bool seekStart_ = false;
};

}  // namespace retrace
