// SPDX-License-Identifier: GPL-2.0-or-later
// The video writer of a build without FFmpeg's libraries: there is none.
#include "capture/video_writer.hpp"
#include "failure/failure.hpp"

namespace retrace {

bool videoSupported() { return false; }

std::unique_ptr<VideoWriter> openVideoWriter(const std::string&, const VideoFormat&, bool) {
    throw Refusal("--video: this retrace was built without video support");
}

std::unique_ptr<VideoWriter> openVideoWriter(OutputFile file, const VideoFormat&, bool) {
    file.remove();
    throw Refusal("--video: this retrace was built without video support");
}

}  // namespace retrace
