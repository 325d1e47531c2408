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
    ScriptPlayer(InputScript script, Machine& machine) : script_(std::move(script)), machine_(machine) {}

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
    }

private:
    InputScript script_;
    Machine& machine_;
    std::size_t next_ = 0;
};

}  // namespace retrace
