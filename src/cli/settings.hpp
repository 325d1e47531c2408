// SPDX-License-Identifier: GPL-2.0-or-later
// The settings of a run: a plain value, made from the settings file and the
// command line (cli/setting_table.hpp says which setting comes from where),
// and read by the composition root, which hands each host and capture its
// part. Nothing here knows a host.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "machine/opl/opl_chip.hpp"

namespace retrace {

// --screenshot N:FILE, --state N:FILE
struct RefreshFile {
    std::int64_t refresh = 0;
    std::string path;
    bool operator==(const RefreshFile&) const = default;
};

// --render-icon SIZE:FILE, from 8 to 1024 pixels square.
constexpr int ICON_MIN_SIZE = 8;
constexpr int ICON_MAX_SIZE = 1024;
struct IconRequest {
    int size = 0;
    std::string path;
    bool operator==(const IconRequest&) const = default;
};

// keys = original | arrows: which keys move and fire besides the bindings.
enum class KeySet { Original, Arrows };

// What the program does instead of running the game, when it does.
enum class Task { Run, Help, Version, ManPage, BashCompletion, ListKeys, RenderIcon, WriteConfig, Verify };

// How the window is drawn: our own scaler, SDL's renderer, or SDL's where a
// GPU draws OpenGL and our own elsewhere.
enum class Renderer { Auto, Own, Sdl };

struct WindowSettings {
    int scale = 0;            // 0: the largest whole scale that fits the desktop
    bool fullscreen = false;  // start in desktop fullscreen
    bool aspect = true;       // the 4:3 picture (pixels 1.2 times as tall as wide)
    bool vsync = false;       // show the newest refresh at the monitor's rate
    bool grab = false;        // grab the keyboard while the window has the focus
    bool focusPause = true;   // freeze while the window does not have the focus
    bool gamepads = true;     // read gamepads (not with scripted input)
    Renderer renderer = Renderer::Auto;
    bool osd = true;            // the port's messages and key help over the picture
    bool confirmQuit = true;    // the first Escape holds the game and asks for a second
    int rewindSeconds = 60;     // how far back a rewind goes quickly (rewind-seconds)
    int rewindSpeed = 1;        // refreshes back per refresh shown while the rewind is held (rewind-speed)
    bool keepHighScore = true;  // keep the best score between runs (the high-score file)
    // Where screenshots and videos go; nothing: the pictures folder's retrace folder.
    std::optional<std::string> captureDir;
    bool operator==(const WindowSettings&) const = default;
};

struct SoundSettings {
    OplEmulator opl = OplEmulator::Own;
    bool device = true;  // play through the audio device (sound = no, --no-sound: not)
    int volume = 100;    // the audio device's level in percent; captures keep the full level
    std::optional<std::string> wavPath, droPath, oplLogPath;
    bool operator==(const SoundSettings&) const = default;
};

// The keys and gamepad controls that move and fire beside Ctrl, Alt and
// right Shift, by name (as BindingNames spells them); nothing: the list's default.
struct BindingSettings {
    KeySet keys = KeySet::Arrows;
    std::optional<std::vector<std::string>> left, right, fire;
    // The keys and gamepad buttons of the port's pause; nothing: P and Pause.
    std::optional<std::vector<std::string>> pause;
    // The keys that go back in time; nothing: Backspace (held), F5, F6.
    std::optional<std::vector<std::string>> rewind, saveState, loadState;
    bool operator==(const BindingSettings&) const = default;
};

// The video codecs a capture can be made with (the capture room makes them).
enum class VideoCodec { H264, Ffv1, Vp9 };
struct VideoCodecName {
    VideoCodec codec;
    std::string_view name;
};
// Their names in options and messages, in the order the help lists them.
inline constexpr VideoCodecName VIDEO_CODEC_NAMES[] = {
    {VideoCodec::H264, "h264"}, {VideoCodec::Ffv1, "ffv1"}, {VideoCodec::Vp9, "vp9"}};
constexpr std::string_view videoCodecName(VideoCodec codec) {
    for (const VideoCodecName& c : VIDEO_CODEC_NAMES)
        if (c.codec == codec) return c.name;
    return "?";
}

// --video FILE, --video-codec, --video-scale (the capture room checks them).
struct VideoSettings {
    std::optional<std::string> path;
    std::optional<VideoCodec> codec;  // nothing: the container's own
    int scale = 0;                    // 1..8: the window's picture at that scale; 0: the default
    bool operator==(const VideoSettings&) const = default;
};

struct Settings {
    Task task = Task::Run;
    std::optional<IconRequest> renderIcon;

    // The settings file: --config FILE (else the default one), --no-config.
    std::optional<std::string> configPath;
    bool noConfig = false;

    // The run.
    bool headless = false;
    std::optional<std::int64_t> refreshes;
    std::optional<std::uint32_t> seed;
    std::optional<std::int64_t> clockHundredths;
    std::optional<std::string> inputPath;
    std::optional<std::string> replayPath;  // --replay FILE: a recording watched in the window
    std::optional<std::string> recordPath;
    std::optional<std::string> loadStatePath;  // --load-state FILE: start from a saved state
    std::optional<std::string> verifyPath;     // --verify FILE
    std::optional<std::string> tracePath;
    std::vector<RefreshFile> screenshots;
    std::vector<RefreshFile> states;
    bool autoplay = false;  // the autopilot gives the keys
    bool check = false;     // check the game state after every tick
    bool verbose = false;   // report the sound and the window's pacing at exit
    // --high-score-file FILE: the file the best score is kept in (any run,
    // scripted and headless ones too); nothing: the default file, in a
    // window played from the keyboard only.
    std::optional<std::string> highScoreFile;

    WindowSettings window;
    SoundSettings sound;
    VideoSettings video;
    BindingSettings bindings;

    bool operator==(const Settings&) const = default;
};

}  // namespace retrace
