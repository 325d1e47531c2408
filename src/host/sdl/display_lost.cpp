// SPDX-License-Identifier: GPL-2.0-or-later
#include "host/sdl/display_lost.hpp"

#include <dlfcn.h>
#include <unistd.h>

#include "failure/failure.hpp"

namespace retrace {

namespace {

std::function<void()>& hook() {
    static std::function<void()> finish;
    return finish;
}

// Xlib's IO error handler: int handler(Display*). It is taken from the
// libX11 that SDL has loaded, so that the program needs no X library of its own.
using IoErrorHandler = int (*)(void* display);
using SetIoErrorHandler = IoErrorHandler (*)(IoErrorHandler handler);

extern "C" int onDisplayLost(void*) {
    static bool once = false;
    if (!once) {
        once = true;
        report("the display connection was lost");
        if (auto finish = hook()) finish();
    }
    // Never back into Xlib: the connection is gone.
    _exit(EXIT_FAILED);
}

}  // namespace

void setDisplayLostHook(std::function<void()> finish) { hook() = std::move(finish); }

void watchDisplayConnection() {
    void* x11 = dlopen("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD);
    if (!x11) return;  // not on X11
    auto set = reinterpret_cast<SetIoErrorHandler>(dlsym(x11, "XSetIOErrorHandler"));
    if (set) set(onDisplayLost);
    dlclose(x11);
}

}  // namespace retrace
