// SPDX-License-Identifier: GPL-2.0-or-later
// The page's URL parameters, for tests and for sharing runs:
//
//   seed=N          seed the random generator with N (0..4294967295)
//   clock=HH:MM:SS  the time of day at refresh 0 (HH:MM:SS.cc too)
//   stop=N          run refreshes 0..N−1 as fast as possible, then hold the
//                   last picture (the native --headless --refreshes N)
//   input=PATH      an input script, fetched from the page's own origin
//   replay=PATH     a recording watched (speeds, steps, seeks; a key of the game takes it over)
//   trace=1         keep the trace (window.retraceTrace())
//   autoplay=1      let the game play itself (the native --autoplay)
//
// and the settings of the page's keys and sound as the settings file has
// them (keys=original, bind.fire=z, confirm-quit=no, osd=no, volume=60),
// over those the browser keeps (see PAGE_SETTINGS_ITEM).
//
// A flag takes 1, 0, yes, no, true, false, or nothing ("?trace").
// Parameters the page does not know are left alone, so that an address
// that gathered others still plays.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace retrace {

// A parameter that cannot be used; what() names it and says why in the
// native program's words for the same value: "seed: 'abc' is not a seed
// 0..4294967295".
class ParameterError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct PageParameters {
    std::optional<std::uint32_t> seed;
    std::optional<std::int64_t> clockHundredths;
    std::optional<std::int64_t> stop;
    std::optional<std::string> input;
    std::optional<std::string> replay;  // replay=PATH: a recording watched
    bool trace = false;
    bool autoplay = false;
    // The settings given, by their keys in the settings file, in their order.
    std::vector<std::pair<std::string, std::string>> settings;
};

// The settings-file keys that mean something on the page.
bool isPageSetting(std::string_view key);

// The browser's localStorage item that holds the page's settings, as the
// lines of a settings file ("keys = original").
constexpr std::string_view PAGE_SETTINGS_ITEM = "retrace.settings";

// Parses a query string ("?seed=1&stop=100", the "?" optional), decoding
// %XX and "+" as the browser's URLSearchParams does. Throws ParameterError.
PageParameters parsePageParameters(std::string_view query);

}  // namespace retrace
