// SPDX-License-Identifier: GPL-2.0-or-later
#include "host/sdl/sdl_keys.hpp"

#include "port/key_table.hpp"

namespace retrace {

std::string sdlKeyName(SDL_Keycode key) { return bindingName({Binding::Kind::Key, int(key), 1}); }

std::optional<KeyCode> keyCodeForSdlKey(SDL_Keycode key, Uint16 mod) {
    // Printable keys: SDL names them by the character on the unshifted key.
    const char character = key > ' ' && key < 127 ? char(key) : 0;
    return keyCodeForKey(keyNamed(sdlKeyName(key)), character, (mod & KMOD_SHIFT) != 0, (mod & KMOD_CAPS) != 0,
                         (mod & KMOD_NUM) != 0);
}

std::uint8_t shiftBitsForSdlKey(SDL_Keycode key, const Bindings& bindings) {
    const KeyName* k = keyNamed(sdlKeyName(key));
    return std::uint8_t((k ? k->shiftBits : 0) | shiftBitsForKey(bindings, key));
}

}  // namespace retrace
