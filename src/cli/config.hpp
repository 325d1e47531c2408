// The settings file: the window, sound and key choices a player keeps
// between runs, as "key = value" lines with "#" comments, in
// $XDG_CONFIG_HOME/retrace/retrace.conf (~/.config/retrace/retrace.conf) or
// the file --config names. The command line overrides it. It holds nothing
// that changes the game's ticks, and the game keeps nothing in it.
#pragma once

#include <functional>
#include <optional>
#include <ostream>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

#include "host/sdl/bindings.hpp"

namespace retrace {

struct Options;

// A settings file that cannot be used; what() is "FILE:LINE: what is
// wrong", or "FILE: reason" when it cannot be read or written.
class ConfigError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct ConfigKey {
    std::string_view name;    // "scale"
    std::string_view values;  // "auto|1..16"
    std::string_view help;
    // Applies the value; throws OptionError with the reason the value is wrong.
    void (*apply)(Options& options, const std::string& value);
    // The value as the options hold it, as it is written to a file.
    std::string (*current)(const Options& options);
};

// Every key, in the order a written file lists them.
std::span<const ConfigKey> configKeys();
const ConfigKey* findConfigKey(std::string_view name);

// The bindings of the options: each list as set, else its default for the
// key set chosen (--keys).
Bindings bindingsInForce(const Options& options);

// "KEY=VALUE" (--set) applied to the options; throws OptionError.
void applySetting(Options& options, const std::string& setting);

// $XDG_CONFIG_HOME/retrace/retrace.conf, with ~/.config for an unset, empty
// or relative XDG_CONFIG_HOME; nothing when no home directory is known.
std::optional<std::string> defaultConfigPath();

// Applies the settings in `text`, read from `path` (for the messages).
// Unknown keys are reported through `warn` as "PATH:LINE: unknown key 'K'
// (line ignored)" and skipped; anything else that is wrong throws ConfigError.
void applyConfigText(std::string_view text, const std::string& path, Options& options,
                     const std::function<void(const std::string&)>& warn);

// Reads the file and applies it; throws ConfigError when it cannot be read.
void applyConfigFile(const std::string& path, Options& options,
                     const std::function<void(const std::string&)>& warn);

// The settings of `options` as a file: every key with its current value,
// each under a comment saying what it does and what it takes.
std::string configText(const Options& options);

// Writes configText(options) to `path`, creating its folder. An existing
// file is replaced only when `replace` is set (the file is then swapped in
// whole, so a failure leaves the old one); else it is an error. Throws ConfigError.
void writeConfigFile(const std::string& path, const Options& options, bool replace);

}  // namespace retrace
