// The command line. One table holds every option with its argument, its
// help text and what it does; --help is printed from it (and so are the
// manual page and the shell completion).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "app/sound_setup.hpp"
#include "capture/video_format.hpp"
#include "host/sdl/bindings.hpp"
#include "host/sdl/sdl_host.hpp"

namespace retrace {

// A command line that cannot be used; what() says which option is at fault
// and how (without the "retrace: " in front).
class OptionError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct RefreshFile {
    std::int64_t refresh = 0;
    std::string path;
};

// --render-icon SIZE:FILE
struct IconRequest {
    int size = 0;
    std::string path;
};

struct Options {
    bool help = false;
    bool version = false;
    // Printed or written instead of a run, from the option and settings tables.
    bool manPage = false;
    bool bashCompletion = false;
    std::optional<IconRequest> renderIcon;

    // The settings file: --config FILE (else the default one), --no-config,
    // --write-config.
    std::optional<std::string> configPath;
    bool noConfig = false;
    bool writeConfig = false;

    bool headless = false;
    std::optional<std::int64_t> refreshes;
    std::optional<std::uint32_t> seed;
    std::optional<std::int64_t> clockHundredths;
    std::optional<std::string> inputPath;
    std::optional<std::string> recordPath;
    std::optional<std::string> tracePath;
    std::vector<RefreshFile> screenshots;
    std::vector<RefreshFile> states;
    bool autoplay = false;  // the autopilot gives the keys
    bool check = false;     // check the game state after every tick

    SdlOptions sdl;
    SoundOptions sound;
    VideoOptions video;  // --video, --video-codec, --video-scale
    // The key and gamepad bindings as set; nothing: that list's default.
    std::optional<BindingList> bindLeft, bindRight, bindFire;
};

struct OptionSpec {
    std::string_view name;      // "--seed"
    std::string_view argument;  // "N", "FILE"; empty for an option without one
    std::string_view help;
    // Applies the option; throws OptionError with the reason the value is wrong.
    void (*apply)(Options& options, const std::string& value);
};

// Every option, in the order --help lists them.
std::span<const OptionSpec> optionTable();

// Parses the arguments after the program name onto `start` (the defaults,
// or the settings file's). "--name value" and "--name=value" are both
// accepted. Stops at --help, --version, --man-page or --bash-completion.
// Throws OptionError.
Options parseOptions(std::span<const std::string> args, Options start = {});

// The --help text, from the option table.
std::string usageText();
// The --version text.
std::string versionText();

}  // namespace retrace
