// SPDX-License-Identifier: GPL-2.0-or-later
#include "host/sdl/gamepad.hpp"

#include <string>

#include "failure/failure.hpp"

namespace retrace {

// Keeps the open gamepads in a map by SDL instance id and turns their input into shift bits and
// key codes. Device events given to handleEvent open and close the pads, and shiftBits polls
// whichever are open at that moment. If the subsystem does not start, the failure is reported and
// construction still completes.
Gamepads::Gamepads() {
    started_ = SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) == 0;
    if (!started_) report(std::string("no gamepads: ") + SDL_GetError());
    // The gamepads already plugged in are reported as added, by the events.
}

// The pads must be closed while the subsystem still runs. SDL counts subsystem starts, so only a
// successful start is undone.
Gamepads::~Gamepads() {
    for (auto& [id, pad] : pads_) SDL_GameControllerClose(pad);
    if (started_) SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
}

void Gamepads::open(int deviceIndex) {
    if (!SDL_IsGameController(deviceIndex)) return;
    const SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(deviceIndex);
    // A pad announced twice is opened once, which keeps each open matched by the single close it
    // gets later.
    if (id < 0 || pads_.count(id)) return;
    SDL_GameController* pad = SDL_GameControllerOpen(deviceIndex);
    if (!pad) {
        report(std::string("cannot open the gamepad: ") + SDL_GetError());
        return;
    }
    pads_[id] = pad;
}

// An id that was never opened, such as that of a pad whose opening failed, is ignored.
void Gamepads::close(SDL_JoystickID id) {
    auto it = pads_.find(id);
    if (it == pads_.end()) return;
    SDL_GameControllerClose(it->second);
    pads_.erase(it);
}

std::optional<KeyCode> Gamepads::handleEvent(const SDL_Event& event) {
    switch (event.type) {
    case SDL_CONTROLLERDEVICEADDED:
        open(event.cdevice.which);  // a device index
        return std::nullopt;
    case SDL_CONTROLLERDEVICEREMOVED:
        close(event.cdevice.which);  // an instance id
        return std::nullopt;
    case SDL_CONTROLLERBUTTONDOWN:
        // Start and Back become key codes once per press; the other buttons give nothing here, as
        // held controls are read through shiftBits.
        if (!pads_.count(event.cbutton.which)) return std::nullopt;
        if (event.cbutton.button == SDL_CONTROLLER_BUTTON_START) return keyCodeByName("space");
        if (event.cbutton.button == SDL_CONTROLLER_BUTTON_BACK) return keyCodeByName("esc");
        return std::nullopt;
    default:
        return std::nullopt;
    }
}

// Both loops stop at the smaller of SDL's count and the array's size; entries not reached stay
// false or 0.
PadState padState(SDL_GameController* pad) {
    PadState state;
    for (int b = 0; b < SDL_CONTROLLER_BUTTON_MAX && std::size_t(b) < state.buttons.size(); ++b)
        state.buttons[std::size_t(b)] = SDL_GameControllerGetButton(pad, SDL_GameControllerButton(b)) != 0;
    for (int a = 0; a < SDL_CONTROLLER_AXIS_MAX && std::size_t(a) < state.axes.size(); ++a)
        state.axes[std::size_t(a)] = SDL_GameControllerGetAxis(pad, SDL_GameControllerAxis(a));
    return state;
}

// Pads are merged with OR: one holding left and another holding fire give 4 | 1 = 5, and no pads
// give 0.
std::uint8_t Gamepads::shiftBits(const Bindings& bindings) const {
    std::uint8_t bits = 0;
    for (const auto& [id, pad] : pads_) bits |= shiftBitsForPad(bindings, padState(pad));
    return bits;
}

}  // namespace retrace
