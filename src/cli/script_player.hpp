// SPDX-License-Identifier: GPL-2.0-or-later
// --input FILE: plays an input script into the machine's keyboard. Its
// observer runs first at each refresh, so the events of refresh N take
// effect before anything else of refresh N. A script's travels in time
// (rewind, save-state, load-state) go to the run's time line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "cli/script.hpp"
#include "machine/machine.hpp"

namespace retrace {

// What a script's travels in time ask of the run: its time line.
class TimeControl {
public:
    virtual ~TimeControl() = default;
    // Back `refreshes` refreshes from the one beginning now.
    virtual void rewind(std::int64_t refreshes) = 0;
    // The state named so, in the states folder: saved, or loaded (a state
    // that cannot be loaded is refused with one message, and nothing changes).
    virtual void saveState(const std::string& name) = 0;
    virtual void loadState(const std::string& name) = 0;
    // A recording's mark: its game was helped from this refresh on.
    virtual void markAssisted() = 0;
    // A jump in time has been asked for: the events after it wait for it.
    virtual bool jumpPending() const = 0;
};

class ScriptPlayer {
public:
    // With `endWhenDone`, once every event has been played and every key
    // typed has been read, the run is ending (see RunPlan). Without a time
    // line, a script's travels in time do nothing.
    ScriptPlayer(InputScript script, Machine& machine, bool endWhenDone = false, TimeControl* time = nullptr)
        : script_(std::move(script)), machine_(machine), endWhenDone_(endWhenDone), time_(time) {}

    void onRefresh(std::int64_t refresh) {
        const auto& events = script_.events;
        while (next_ < events.size() && events[next_].refresh <= refresh) {
            play(events[next_++]);
            if (time_ && time_->jumpPending()) return;
        }
        if (endWhenDone_ && next_ == events.size() && machine_.keyboard().waiting() == 0 && !machine_.endRequested())
            machine_.requestEnd();
    }

    // The program stopped with its fatal error, and its message waits for a
    // key at refresh `refresh` (the one after the refresh it came in): the
    // script's events up to that refresh are played there. A rewind or a
    // state load asks for a jump out of the wait; a typed key or an end ends
    // the wait, as do events of later refreshes, which never come.
    void playFatalWait(std::int64_t refresh) {
        const auto& events = script_.events;
        while (next_ < events.size() && events[next_].refresh <= refresh) {
            const ScriptEvent& e = events[next_++];
            if (e.kind == ScriptEvent::Kind::Type || e.kind == ScriptEvent::Kind::End) return;
            if (e.kind != ScriptEvent::Kind::Hold) play(e);
            if (time_ && time_->jumpPending()) return;
        }
    }

    // A replay's seek: the events play on from refresh `refresh`'s.
    void seek(std::int64_t refresh) {
        const auto& events = script_.events;
        next_ = 0;
        while (next_ < events.size() && events[next_].refresh < refresh) ++next_;
    }
    // The player took the replay over: nothing more of the script is played.
    void stop() { next_ = script_.events.size(); }
    const InputScript& script() const { return script_; }

private:
    void play(const ScriptEvent& e) {
        switch (e.kind) {
        case ScriptEvent::Kind::Hold:
            machine_.keyboard().setShiftState(e.shiftState);
            break;
        case ScriptEvent::Kind::Type:
            machine_.keyboard().type(e.key);
            break;
        case ScriptEvent::Kind::End:
            machine_.requestEnd();
            break;
        case ScriptEvent::Kind::Rewind:
            if (time_) time_->rewind(e.count);
            break;
        case ScriptEvent::Kind::SaveState:
            if (time_) time_->saveState(e.name);
            break;
        case ScriptEvent::Kind::LoadState:
            if (time_) time_->loadState(e.name);
            break;
        case ScriptEvent::Kind::Assisted:
            if (time_) time_->markAssisted();
            break;
        }
    }

    InputScript script_;
    Machine& machine_;
    bool endWhenDone_ = false;
    TimeControl* time_ = nullptr;
    std::size_t next_ = 0;
};

}  // namespace retrace
