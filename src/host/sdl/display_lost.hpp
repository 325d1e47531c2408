// SPDX-License-Identifier: GPL-2.0-or-later
// The X server going away under the window (it was ended, the connection
// broke). Xlib then calls its IO error handler, which must not return into
// Xlib; by default it prints "XIO: fatal IO error" and exits with 0-byte
// dumps and captures cut short. Here instead the handler prints
// "retrace: the display connection was lost", runs the hook that finishes
// the captures, and exits with EXIT_FAILED.
#pragma once

#include <functional>

namespace retrace {

// What to run before the program exits because the display was lost;
// nothing (the default) to run nothing. The hook must not use the display.
void setDisplayLostHook(std::function<void()> finish);

// Puts the handler in place when SDL's video runs on X11 (after it has
// started); elsewhere it does nothing.
void watchDisplayConnection();

}  // namespace retrace
