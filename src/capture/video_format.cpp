// SPDX-License-Identifier: GPL-2.0-or-later
#include "capture/video_format.hpp"

#include <algorithm>
#include <cctype>
#include <string_view>
#include <vector>

#include "failure/failure.hpp"
#include "machine/machine.hpp"

namespace retrace {

namespace {

// The containers by their extensions, with what each holds.
struct Container {
    VideoContainer container;
    std::string_view extension;
    VideoCodec codec;  // the video's codec unless --video-codec says otherwise
    AudioCodec audio;
};
// Extensions are lower case without the dot, as lowerExtension() returns them; the order here is
// the order in which the messages list them.
constexpr Container CONTAINERS[] = {
    {VideoContainer::Mp4, "mp4", VideoCodec::H264, AudioCodec::Aac},
    {VideoContainer::Mkv, "mkv", VideoCodec::H264, AudioCodec::Flac},
    {VideoContainer::Webm, "webm", VideoCodec::Vp9, AudioCodec::Opus},
};

// Matroska holds the lossless capture beside H.264; the others their own codec.
bool holds(const Container& c, VideoCodec codec) {
    return codec == c.codec || (c.container == VideoContainer::Mkv && codec == VideoCodec::Ffv1);
}

// "a, b or c".
std::string listed(const std::vector<std::string>& items) {
    std::string text;
    // The first item is tested before the last, so a single item stands alone; two give "a or b".
    for (std::size_t i = 0; i < items.size(); ++i)
        text += (i == 0 ? "" : i + 1 == items.size() ? " or " : ", ") + items[i];
    return text;
}

// The options (--video's extension, --video-codec, --video-scale) are at fault.
[[noreturn]] void refuse(const std::string& what) { throw Refusal(what, MessageForm::Usage); }

std::string lowerExtension(const std::string& path) {
    const auto slash = path.find_last_of('/');
    const auto dot = path.find_last_of('.');
    // A dot before the last slash belongs to a folder: "takes.old/run" has no extension, while
    // "takes/RUN.MP4" gives "mp4".
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
    std::string ext = path.substr(dot + 1);
    // std::tolower is undefined for negative values other than EOF, so each char goes in as
    // unsigned.
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return ext;
}

}  // namespace

// Scale 0 counts as 1 here, giving 320; scale 4 gives 1280 × 960.
int VideoFormat::width() const { return SCREEN_WIDTH * std::max(scale, 1); }
int VideoFormat::height() const { return scale == 0 ? SCREEN_HEIGHT : 240 * scale; }

VideoFormat videoFormatFor(const std::string& path, std::optional<VideoCodec> codec, int scale) {
    const std::string ext = lowerExtension(path);
    const auto found = std::find_if(std::begin(CONTAINERS), std::end(CONTAINERS),
                                    [&](const Container& c) { return c.extension == ext; });
    if (found == std::end(CONTAINERS)) {
        std::vector<std::string> extensions;
        for (const Container& c : CONTAINERS) extensions.push_back("." + std::string(c.extension));
        refuse(path + ": " + (ext.empty() ? std::string("no extension") : "'." + ext + "'") +
               " is no video container here (use " + listed(extensions) + ")");
    }
    // ".mp4" alone is a hidden file with no name, not a video named by its extension.
    const auto slash = path.find_last_of('/');
    // Compares the part after the last slash with the dot and extension: "out/.mp4" has 8 - 4 = 4
    // = 3 + 1 characters and is refused, "run.mp4" has 7 and passes.
    if (path.size() - (slash == std::string::npos ? 0 : slash + 1) == ext.size() + 1) {
        const std::string given = path.substr(path.size() - ext.size() - 1);
        refuse(path + ": no name before '" + given + "'; name the video, e.g. run" + given);
    }
    // refuse() above does not return, so found points into the table here.
    const Container& container = *found;
    VideoFormat f;
    f.container = container.container;
    f.codec = codec.value_or(container.codec);
    f.audio = container.audio;
    // Each container holds its own default codec, so only a --video-codec choice can fail.
    if (!holds(container, f.codec)) {
        // Both ways out are named: ffv1 for .webm gets the codecs .webm holds and the containers
        // that hold ffv1, here .mkv.
        std::vector<std::string> held, where;
        for (const VideoCodecName& c : VIDEO_CODEC_NAMES)
            if (holds(container, c.codec)) held.emplace_back(c.name);
        for (const Container& c : CONTAINERS)
            if (holds(c, f.codec)) where.push_back("." + std::string(c.extension));
        const std::string name(videoCodecName(f.codec));
        refuse("--video-codec " + name + ": not for ." + std::string(container.extension) + ", which holds " +
               listed(held) + " (" + name + " goes in " + listed(where) + ")");
    }
    // 0 passes, as it means that no scale was given.
    if (scale < 0 || scale > VIDEO_MAX_SCALE)
        refuse("--video-scale " + std::to_string(scale) + ": not a scale 1.." + std::to_string(VIDEO_MAX_SCALE));
    // A given scale stands. 0 stays 0 for FFV1, the screen itself at 320 × 200, and becomes 4 for
    // the other codecs.
    f.scale = scale != 0 ? scale : f.codec == VideoCodec::Ffv1 ? 0 : VIDEO_DEFAULT_SCALE;
    return f;
}

}  // namespace retrace
