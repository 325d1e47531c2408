// SPDX-License-Identifier: GPL-2.0-or-later
// SDL's video and event subsystems on a real display, for as long as the
// window host lives.
#pragma once

namespace retrace {

// Starts SDL's video on a real display (throws NoDisplayError with SDL's
// reasons when there is none) and watches the display connection; ended
// with the object. The sound starts SDL's audio on its own; SDL counts the
// users of each subsystem.
class VideoSubsystem {
public:
    VideoSubsystem();
    ~VideoSubsystem();
    VideoSubsystem(const VideoSubsystem&) = delete;
    VideoSubsystem& operator=(const VideoSubsystem&) = delete;
};

}  // namespace retrace
