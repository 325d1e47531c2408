// SPDX-License-Identifier: GPL-2.0-or-later
#include "capture/video_format.hpp"

#include <algorithm>
#include <cctype>

#include "machine/machine.hpp"

namespace retrace {

namespace {

// Turns a file name, an optional codec name and a scale into a VideoFormat, or throws a VideoError
// that says what does not fit. The extension picks the container and its usual codecs, then a
// named codec may replace the picture codec if the container holds it. The scale is settled last,
// because its default depends on the codec finally chosen.
std::string lowerExtension(const std::string& path) {
    const auto slash = path.find_last_of('/');
    const auto dot = path.find_last_of('.');
    // A dot before the last slash belongs to a folder: "clips.d/run" has no extension.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
    std::string ext = path.substr(dot + 1);
    // The parameter is unsigned because tolower is undefined for the negative values a plain char
    // can have.
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return ext;
}

std::optional<VideoCodec> codecNamed(const std::string& name) {
    if (name == "h264") return VideoCodec::H264;
    if (name == "ffv1") return VideoCodec::Ffv1;
    if (name == "vp9") return VideoCodec::Vp9;
    return std::nullopt;
}

}  // namespace

int VideoFormat::width() const { return SCREEN_WIDTH * std::max(scale, 1); }
// Scale 0 is not scale 1: both are 320 wide, but 0 keeps the screen's 200 rows and 1 has 240.
int VideoFormat::height() const { return scale == 0 ? SCREEN_HEIGHT : 240 * scale; }

const char* videoCodecName(VideoCodec codec) {
    switch (codec) {
    case VideoCodec::H264:
        return "h264";
    case VideoCodec::Ffv1:
        return "ffv1";
    case VideoCodec::Vp9:
        return "vp9";
    }
    // Reached only by a value outside the enumeration. Without a default case the compiler can
    // warn when a new codec is not named above.
    return "?";
}

const char* audioCodecName(AudioCodec codec) {
    switch (codec) {
    case AudioCodec::Aac:
        return "aac";
    case AudioCodec::Flac:
        return "flac";
    case AudioCodec::Opus:
        return "opus";
    }
    return "?";
}

const char* videoContainerName(VideoContainer container) {
    switch (container) {
    case VideoContainer::Mp4:
        return "mp4";
    case VideoContainer::Mkv:
        return "mkv";
    case VideoContainer::Webm:
        return "webm";
    }
    return "?";
}

// An empty name is refused here, while videoFormatFor takes it as no choice and does not call
// this.
std::string checkedVideoCodecName(const std::string& name) {
    if (!codecNamed(name)) throw VideoError("'" + name + "' is not a video codec (expected h264, ffv1 or vp9)");
    return name;
}

VideoFormat videoFormatFor(const std::string& path, const std::string& codecName, int scale) {
    VideoFormat f;
    const std::string ext = lowerExtension(path);
    if (ext == "mp4") {
        f.container = VideoContainer::Mp4;
        f.codec = VideoCodec::H264;
        f.audio = AudioCodec::Aac;
    } else if (ext == "mkv") {
        f.container = VideoContainer::Mkv;
        f.codec = VideoCodec::H264;
        f.audio = AudioCodec::Flac;
    } else if (ext == "webm") {
        f.container = VideoContainer::Webm;
        f.codec = VideoCodec::Vp9;
        f.audio = AudioCodec::Opus;
    } else {
        throw VideoError(path + ": " + (ext.empty() ? std::string("no extension") : "'." + ext + "'") +
                         " is no video container here (use .mp4, .mkv or .webm)");
    }
    if (!codecName.empty()) {
        // The check throws for an unknown name, so the optional holds a value wherever it is
        // dereferenced below.
        auto codec = codecNamed(checkedVideoCodecName(codecName));
        // .mkv takes any codec here but VP9; the other two hold only the codec set for them above.
        // So vp9 for .mp4 is compared with H264 and refused.
        const bool holds = f.container == VideoContainer::Mkv ? *codec != VideoCodec::Vp9 : *codec == f.codec;
        if (!holds) {
            std::string where = *codec == VideoCodec::Ffv1  ? ".mkv"
                                : *codec == VideoCodec::Vp9 ? ".webm"
                                                            : ".mp4 or .mkv";
            throw VideoError("--video-codec " + codecName + ": not for ." + videoContainerName(f.container) +
                             ", which holds " +
                             (f.container == VideoContainer::Mkv ? "h264 or ffv1" : videoCodecName(f.codec)) + " (" +
                             codecName + " goes in " + where + ")");
        }
        // Only the picture codec changes: .mkv with ffv1 keeps FLAC for the sound.
        f.codec = *codec;
    }
    // 0 passes, as it stands for no choice.
    if (scale < 0 || scale > VIDEO_MAX_SCALE)
        throw VideoError("--video-scale " + std::to_string(scale) + ": not a scale 1.." +
                         std::to_string(VIDEO_MAX_SCALE));
    // This has to follow the codec choice: .mkv without a scale gets 4 with H.264, but with ffv1
    // it stays 0, the screen's own size.
    f.scale = scale != 0 ? scale : f.codec == VideoCodec::Ffv1 ? 0 : VIDEO_DEFAULT_SCALE;
    return f;
}

}  // namespace retrace
