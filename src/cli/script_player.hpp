// SPDX-License-Identifier: GPL-2.0-or-later
// --input FILE: plays an input script into the machine's keyboard. Its
// observer runs first at each refresh, so the events of refresh N take
// effect before anything else of refresh N.
#pragma once

#include <cstddef>
#include <cstdint>

#include "cli/script.hpp"
#include "machine/machine.hpp"

namespace retrace {

class ScriptPlayer {
public:
    // With `endWhenDone`, once every event has been played and every key
    // typed has been read, the run is ending (see RunPlan).
    ScriptPlayer(InputScript script, Machine& machine, bool endWhenDone = false)
        : script_(std::move(script)), machine_(machine), endWhenDone_(endWhenDone) {}

    void onRefresh(std::int64_t refresh) {
        const auto& events = script_.events;
        for (; next_ < events.size() && events[next_].refresh <= refresh; ++next_) {
            const ScriptEvent& e = events[next_];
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
            }
        }
        if (endWhenDone_ && next_ == events.size() && machine_.keyboard().waiting() == 0 && !machine_.endRequested())
            machine_.requestEnd();
    }

private:
    InputScript script_;
    Machine& machine_;
    bool endWhenDone_ = false;
    std::size_t next_ = 0;
};

}  // namespace retrace
