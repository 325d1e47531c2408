// SPDX-License-Identifier: GPL-2.0-or-later
#include "host/sdl/x11_keys.hpp"

#include <SDL_syswm.h>
#include <dlfcn.h>

namespace retrace {

namespace {

// X keysyms of the keys SDL names by keycode; printable ASCII keys have the
// same number in both.
unsigned long keysymOf(SDL_Keycode key) {
    if (key >= 0x20 && key <= 0x7E) return static_cast<unsigned long>(key);
    switch (key) {
    case SDLK_LCTRL:
        return 0xFFE3;
    case SDLK_RCTRL:
        return 0xFFE4;
    case SDLK_LSHIFT:
        return 0xFFE1;
    case SDLK_RSHIFT:
        return 0xFFE2;
    case SDLK_LALT:
        return 0xFFE9;
    case SDLK_RALT:
        return 0xFFEA;
    case SDLK_LGUI:
        return 0xFFEB;
    case SDLK_RGUI:
        return 0xFFEC;
    case SDLK_LEFT:
        return 0xFF51;
    case SDLK_UP:
        return 0xFF52;
    case SDLK_RIGHT:
        return 0xFF53;
    case SDLK_DOWN:
        return 0xFF54;
    case SDLK_RETURN:
        return 0xFF0D;
    case SDLK_ESCAPE:
        return 0xFF1B;
    case SDLK_BACKSPACE:
        return 0xFF08;
    case SDLK_TAB:
        return 0xFF09;
    case SDLK_PAUSE:
        return 0xFF13;
    case SDLK_HOME:
        return 0xFF50;
    case SDLK_END:
        return 0xFF57;
    case SDLK_PAGEUP:
        return 0xFF55;
    case SDLK_PAGEDOWN:
        return 0xFF56;
    case SDLK_INSERT:
        return 0xFF63;
    case SDLK_DELETE:
        return 0xFFFF;
    case SDLK_KP_ENTER:
        return 0xFF8D;
    default:
        break;
    }
    // F1 to F12 are consecutive in both numberings, so the distance from F1 carries over: F5 gives
    // 0xFFBE + 4 = 0xFFC2.
    if (key >= SDLK_F1 && key <= SDLK_F12) return 0xFFBE + static_cast<unsigned long>(key - SDLK_F1);
    // SDL places keypad 0 after 9, while X places it before 1. The run therefore covers 1 to 9 (7
    // gives 0xFFB1 + 6 = 0xFFB7) and 0 has its own line.
    if (key >= SDLK_KP_1 && key <= SDLK_KP_9) return 0xFFB1 + static_cast<unsigned long>(key - SDLK_KP_1);
    if (key == SDLK_KP_0) return 0xFFB0;
    // Zero is no keysym in X; isDown() turns it into "unknown".
    return 0;
}

}  // namespace

// The two calls of libX11 needed, from the copy SDL has loaded (the program
// does not link libX11 itself).
struct X11Keys::Api {
    void* library = nullptr;
    int (*queryKeymap)(void*, char*) = nullptr;
    unsigned char (*keysymToKeycode)(void*, unsigned long) = nullptr;
    // A successful dlopen takes a reference even with RTLD_NOLOAD, and this gives it back. It also
    // covers the early return in forWindow() when a function is not found.
    ~Api() {
        if (library) dlclose(library);
    }
};

std::unique_ptr<X11Keys> X11Keys::forWindow(SDL_Window* window) {
    SDL_SysWMinfo info;
    // SDL requires the version to be filled in before the query, to know which layout of the
    // structure the caller was built with.
    SDL_VERSION(&info.version);
    if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return nullptr;
    auto api = std::make_unique<Api>();
    // RTLD_NOLOAD yields a handle only if the library is already in the process; otherwise the
    // result is null and nothing is loaded.
    api->library = dlopen("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD);
    if (!api->library) return nullptr;
    api->queryKeymap = reinterpret_cast<int (*)(void*, char*)>(dlsym(api->library, "XQueryKeymap"));
    api->keysymToKeycode =
        reinterpret_cast<unsigned char (*)(void*, unsigned long)>(dlsym(api->library, "XKeysymToKeycode"));
    if (!api->queryKeymap || !api->keysymToKeycode) return nullptr;
    // The constructor is private, so make_unique cannot call it.
    std::unique_ptr<X11Keys> keys(new X11Keys());
    keys->api_ = std::move(api);
    keys->display_ = info.info.x11.display;
    // Every X event then comes as an SDL_SYSWMEVENT too; the focus changes
    // of a grab are among them, which SDL itself passes by.
    SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
    return keys;
}

X11Keys::~X11Keys() {
    if (api_) SDL_EventState(SDL_SYSWMEVENT, SDL_DISABLE);
}

X11KeyboardNews X11Keys::news(const SDL_SysWMmsg& message) const {
    // The message holds a union, so its X11 member may be read only after this test.
    if (message.subsystem != SDL_SYSWM_X11) return X11KeyboardNews::Nothing;
    const XEvent& e = message.msg.x11.event;
    // Only a focus loss caused by a grab counts as Taken; an ordinary FocusOut falls through to
    // Nothing.
    if (e.type == FocusOut && e.xfocus.mode == NotifyGrab) return X11KeyboardNews::Taken;
    if (e.type == FocusIn || e.type == KeymapNotify) return X11KeyboardNews::Returned;
    return X11KeyboardNews::Nothing;
}

void X11Keys::read() {
    // The map has one bit for each of the 256 X keycodes, 32 bytes in all, which is the size
    // XQueryKeymap writes.
    map_.fill(0);
    api_->queryKeymap(display_, map_.data());
}

std::optional<bool> X11Keys::isDown(SDL_Keycode key) const {
    const unsigned long keysym = keysymOf(key);
    if (keysym == 0) return std::nullopt;
    // This asks for the keycode only; the key's state comes from the last read(). Before the first
    // read() the map is all zeros, so a key that X knows counts as up.
    const unsigned code = api_->keysymToKeycode(display_, keysym);
    if (code == 0) return std::nullopt;
    // Keycode 38, for example, is bit 6 of byte 4. The cast keeps a signed char from being shifted
    // as a negative number.
    return (static_cast<unsigned char>(map_[code / 8]) >> (code % 8) & 1) != 0;
}

}  // namespace retrace
