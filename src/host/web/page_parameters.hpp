// SPDX-License-Identifier: GPL-2.0-or-later
// The page's URL parameters, for tests and for sharing runs:
//
//   seed=N          seed the random generator with N (0..4294967295)
//   clock=HH:MM:SS  the time of day at refresh 0 (HH:MM:SS.cc too)
//   stop=N          run refreshes 0..N−1 as fast as possible, then hold the
//                   last picture (the native --headless --refreshes N)
//   input=PATH      an input script, fetched from the page's own origin
//   trace=1         keep the trace (window.retraceTrace())
//   autoplay=1      let the game play itself (the native --autoplay)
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

namespace retrace {

// A parameter that cannot be used; what() names it: "seed=abc: ...".
class ParameterError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct PageParameters {
    std::optional<std::uint32_t> seed;
    std::optional<std::int64_t> clockHundredths;
    std::optional<std::int64_t> stop;
    std::optional<std::string> input;
    bool trace = false;
    bool autoplay = false;
};

// Parses a query string ("?seed=1&stop=100", the "?" optional), decoding
// %XX and "+" as the browser's URLSearchParams does. Throws ParameterError.
PageParameters parsePageParameters(std::string_view query);

}  // namespace retrace
