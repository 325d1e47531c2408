// SPDX-License-Identifier: GPL-2.0-or-later
// What a video capture holds, from its file name and the --video-codec and
// --video-scale options: the container by the file's extension, the codecs,
// and the picture's size. Standard library only, so that a build without
// FFmpeg gives the same answers and the same messages.
//
//   .mp4   H.264 + AAC
//   .mkv   H.264 + FLAC, or FFV1 + FLAC (--video-codec ffv1: lossless)
//   .webm  VP9 + Opus
//
// The picture is the 4:3 picture the window shows at scale N (320N × 240N,
// square pixels, default N = 4: 1280 × 960), made by the window's own
// scaling rule. The lossless FFV1 capture is the screen itself by default,
// 320 × 200 with the 4:3 shape carried as a sample aspect ratio of 5:6;
// --video-scale N gives it the window's picture instead. The video codecs
// are the setting's (cli/settings.hpp: VideoCodec and its names).
#pragma once

#include <optional>
#include <string>

#include "cli/settings.hpp"

namespace retrace {

enum class VideoContainer { Mp4, Mkv, Webm };
enum class AudioCodec { Aac, Flac, Opus };

constexpr int VIDEO_DEFAULT_SCALE = 4;
constexpr int VIDEO_MAX_SCALE = 8;

// The video options of a run.
struct VideoOptions {
    std::optional<std::string> path;  // --video FILE: a capture from the first refresh to the end
    std::optional<VideoCodec> codec;  // --video-codec; nothing: the container's own
    int scale = 0;                    // --video-scale N (1..8); 0: the default
    // Where F9 in the window puts its captures (retrace-YYYYMMDD-HHMMSS.mp4):
    // the capture-dir setting; nothing: the default capture folder.
    std::optional<std::string> captureDir;
};

struct VideoFormat {
    VideoContainer container = VideoContainer::Mp4;
    VideoCodec codec = VideoCodec::H264;
    AudioCodec audio = AudioCodec::Aac;
    // 0: the screen as it is (320 × 200, sample aspect ratio 5:6);
    // N: the window's 4:3 picture at scale N (320N × 240N, square pixels).
    int scale = VIDEO_DEFAULT_SCALE;
    int width() const;
    int height() const;
};

// The format of a capture into `path`. Throws a Refusal in the usage form,
// naming the file or the option at fault, for an extension that is no
// container here, a codec the container does not hold, or a scale out of range.
VideoFormat videoFormatFor(const std::string& path, std::optional<VideoCodec> codec, int scale);

}  // namespace retrace
