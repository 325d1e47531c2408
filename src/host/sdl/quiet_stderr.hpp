// SPDX-License-Identifier: GPL-2.0-or-later
// Libraries that SDL loads write their own complaints to stderr while SDL
// probes for a device: ALSA's a dozen lines without a sound card, and
// libwayland's "XDG_RUNTIME_DIR is invalid" while the video drivers are
// tried. While one of these lives, stderr goes nowhere; the reason comes
// back through SDL_GetError instead, and the program says it in its own words.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

namespace retrace {

class QuietStderr {
public:
    QuietStderr() {
        std::fflush(stderr);
        saved_ = ::dup(STDERR_FILENO);
        const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (saved_ >= 0 && null >= 0) ::dup2(null, STDERR_FILENO);
        if (null >= 0) ::close(null);
    }
    ~QuietStderr() {
        if (saved_ < 0) return;
        std::fflush(stderr);
        ::dup2(saved_, STDERR_FILENO);
        ::close(saved_);
    }
    QuietStderr(const QuietStderr&) = delete;
    QuietStderr& operator=(const QuietStderr&) = delete;

private:
    int saved_ = -1;
};

}  // namespace retrace
