// SPDX-License-Identifier: GPL-2.0-or-later
// Gamepads through SDL's game-controller interface, plugged in and out
// while the game runs. Their controls stand for the held keys through the
// bindings (by default the D-pad and the left stick move, A and B fire);
// Start types Space and Back types Escape, as the keyboard would.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <map>
#include <optional>

#include "host/sdl/bindings.hpp"
#include "machine/keyboard.hpp"

namespace retrace {

class Gamepads {
public:
    // Starts SDL's game-controller subsystem; without it (or when there is
    // no joystick support) there are simply no gamepads.
    Gamepads();
    ~Gamepads();
    Gamepads(const Gamepads&) = delete;
    Gamepads& operator=(const Gamepads&) = delete;

    // Opens and closes gamepads as SDL reports them; gives the key that a
    // button typed (Start: Space, Back: Escape), if any. Other events are
    // left alone.
    std::optional<KeyCode> handleEvent(const SDL_Event& event);

    // The shift-state bits the gamepads give now, all of them together.
    std::uint8_t shiftBits(const Bindings& bindings) const;

    std::size_t count() const { return pads_.size(); }

private:
    void open(int deviceIndex);
    void close(SDL_JoystickID id);

    bool started_ = false;
    std::map<SDL_JoystickID, SDL_GameController*> pads_;
};

// The state of one open gamepad, as the bindings read it.
PadState padState(SDL_GameController* pad);

}  // namespace retrace
