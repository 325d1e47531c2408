// SPDX-License-Identifier: GPL-2.0-or-later
// The run's time line: what going back in time needs, and the jumps.
//
// - Keyframes: a snapshot of everything that decides what comes next (the
//   machine, the game context, the sound device, the autopilot's mind),
//   taken at a resume point of the program about once a second (and at
//   refresh 0, kept for good). Those older than the rewind window go.
// - The log: every input event of the time line as played (keys held and
//   typed, the run's end, the marks of an assisted game), by refresh.
// - A jump (a rewind, a state loaded) to refresh T puts the last keyframe at
//   or before T back, and re-runs the refreshes up to T unseen (the host and
//   the observers are not told, the sound is not heard, the log gives the
//   keys, the autopilot follows in its mind); refresh T then begins as ever.
//   The events of refreshes from T on are an abandoned branch: they leave
//   the log, and the captures take them back.
// - A state file is the recording of the time line up to its refresh and a
//   keyframe; a file of another version of the program is loaded by re-running
//   its recording from refresh 0.
//
// A jump unwinds the program by throwing TimeJump, which the session
// catches; it then calls land() and resumes the program at its point.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "capture/capture.hpp"
#include "cli/script.hpp"
#include "cli/script_player.hpp"
#include "game/game.hpp"
#include "machine/machine.hpp"

namespace retrace {

class Autopilot;
class Recorder;

// The sound device as the time line sees it: its state as bytes.
class TravelSound {
public:
    virtual ~TravelSound() = default;
    virtual std::string state() const = 0;
    // False when it cannot be put back (its emulator keeps no state).
    virtual bool restore(std::string_view state) = 0;
    // While not heard, the device renders and takes its writes, but nobody is told.
    virtual void setHeard(bool heard) = 0;
};

// Thrown to unwind the program for a jump in time.
struct TimeJump {};

struct Keyframe {
    std::int64_t refresh = 0;
    MachineState machine;
    GameSnapshot game;
    std::string sound;
    std::optional<std::string> mind;  // the autopilot's mind, as its bytes
};

// A keyframe as bytes, and back (nothing when the bytes are not one of this build's).
std::string keyframeBytes(const Keyframe& keyframe);
std::optional<Keyframe> keyframeOf(std::string_view bytes);
// What a keyframe of this build is made of: another build's cannot be read.
std::string keyframeFingerprint();

// A state file's content.
struct SavedState {
    InputScript recording;             // its header, seed, clock and events (all before `refresh`)
    std::int64_t refresh = 0;          // the refresh it begins
    std::optional<Keyframe> keyframe;  // none from another version: the recording is re-run
};
// The file of a state: its recording up to `refresh`, the keyframe, a check.
std::string stateFileBytes(const RecordingHeader& header, const std::vector<ScriptEvent>& events, std::int64_t refresh,
                           const Keyframe& keyframe);
// Reads one; a Refusal "NAME: why" when it is not whole or not a state.
SavedState parseStateFile(std::string_view bytes, const std::string& name);
SavedState loadStateFile(const std::string& path);
// The same, the refusal said (once, on stderr) instead of thrown.
std::optional<SavedState> parseStateOrSay(std::string_view bytes, const std::string& name);

// $XDG_DATA_HOME/retrace/states (~/.local/share/retrace/states); nothing without a home.
std::optional<std::string> defaultStatesFolder();

// Where the states are kept by name: NAME.state files in a folder (the
// native program), the browser's storage (the page).
class StateStore {
public:
    virtual ~StateStore() = default;
    // The state as messages name it (its file's path).
    virtual std::string where(const std::string& name) const = 0;
    // Its bytes; nothing when it cannot be read, with why.
    virtual std::optional<std::string> read(const std::string& name, std::string& why) = 0;
    // Keeps it whole: false when it is not kept, with the message that says
    // why (naming it); true, with a note for the player when it is kept for
    // less than the store's usual while (empty: none).
    virtual bool write(const std::string& name, const std::string& bytes, std::string& note) = 0;
};
// NAME.state files in `folder`, which is made (with the folders above it)
// when the first one is written; each is written whole or not at all.
std::shared_ptr<StateStore> statesInFolder(std::string folder);

class Timeline final : public TimeKeeper, public TimeControl {
public:
    struct Setup {
        std::int64_t keyframeInterval = 70;    // refreshes between keyframes
        std::int64_t keepRefreshes = 60 * 70;  // how far back keyframes are kept (refresh 0's always)
        StateStore* states = nullptr;          // nothing: a save or a load is refused
        // Beyond the rewind window, one keyframe of every so many refreshes
        // is kept (0: none), so that a replay seeks back anywhere quickly.
        std::int64_t sparseInterval = 0;
    };
    Timeline(Machine& machine, Game& game, Setup setup);
    ~Timeline() override;
    Timeline(const Timeline&) = delete;
    Timeline& operator=(const Timeline&) = delete;

    // What it reaches besides the machine and the game (each may be missing).
    void attach(TravelSound* sound, Autopilot* autopilot, Capture* captures, Recorder* recorder);
    // Told when a game becomes assisted.
    std::function<void()> onAssisted;
    // Told first as each refresh begins that is shown (but the one a jump
    // lands at): the player's travels in time are made there, so that every
    // refresh shown is shown whole.
    std::function<void(std::int64_t refresh)> beforeRefresh;

    // TimeKeeper.
    bool refreshBegins(Machine& machine, std::int64_t refresh) override;
    // After the input's observers at each refresh: the run's end is logged.
    void afterInput(std::int64_t refresh);

    // TimeControl (a script's events, the window's keys).
    void rewind(std::int64_t refreshes) override;
    void saveState(const std::string& name) override;
    void loadState(const std::string& name) override;
    void markAssisted() override;
    bool jumpPending() const override { return pending_.has_value(); }

    // The state of the refresh beginning now, kept as `name`: nothing when
    // it cannot be (said once), else the store's note for the player.
    std::optional<std::string> saveStateAs(const std::string& name);
    // A state read: loaded as soon as the program stands at refresh 0 (--load-state).
    void loadAtStart(SavedState state) { atStart_ = std::move(state); }
    // Loads a state now (throws TimeJump).
    void load(const SavedState& state);
    // A replay's seek to refresh `target`, back or on: `played` is the
    // recording's events before it, which become the log; the keyframes
    // after it stay (the recording's future is fixed). Not an assist: the
    // time line stays the recording's. aimAt() only aims the jump (for
    // a program that has already returned); seek() also throws TimeJump.
    void aimAt(std::int64_t target, std::vector<ScriptEvent> played);
    void seek(std::int64_t target, std::vector<ScriptEvent> played);
    // The recording watched was taken over: its keyframes after the refresh
    // beginning now are of a time line that is no more.
    void forgetAhead();
    // While quiet (a replay played faster than it was), the sound is not heard.
    void setQuiet(bool quiet);
    // Puts the jump's keyframe back and begins its refresh again (unseen up to the jump's).
    void land();

    const std::vector<ScriptEvent>& events() const { return log_; }
    const std::deque<Keyframe>& keyframes() const { return keyframes_; }
    // The earliest refresh a rewind reaches without re-running from refresh 0.
    std::int64_t reach() const;
    RecordingHeader header() const;

private:
    void logEvent(const ScriptEvent& event);
    void jumpTo(std::int64_t target);
    void takeKeyframe(std::int64_t refresh);

    struct Pending {
        std::size_t keyframe;
        std::int64_t target;
        bool assists = true;  // a rewind or a load; a replay's seek is none
    };

    Machine& machine_;
    Game& game_;
    Setup setup_;
    TravelSound* sound_ = nullptr;
    Autopilot* autopilot_ = nullptr;
    Capture* captures_ = nullptr;
    Recorder* recorder_ = nullptr;
    std::deque<Keyframe> keyframes_;  // [0]: refresh 0's (a deque: the oldest go without moving the rest)
    std::vector<ScriptEvent> log_;
    std::optional<Pending> pending_;
    std::optional<SavedState> atStart_;
    std::int64_t silentUntil_ = -1;  // refreshes before it are re-run unseen
    std::size_t replayAt_ = 0;       // the next log event to re-play unseen
    bool markOnLanding_ = false;
    bool quiet_ = false;
    bool assisted_ = false;  // the recording's: a jump was made
};

}  // namespace retrace
