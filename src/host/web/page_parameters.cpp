// SPDX-License-Identifier: GPL-2.0-or-later
#include "host/web/page_parameters.hpp"

#include <limits>
#include <vector>

#include "cli/numbers.hpp"
#include "cli/script.hpp"

namespace retrace {

namespace {

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// application/x-www-form-urlencoded: "+" is a space, %XX a byte; a "%"
// not followed by two hex digits stands for itself.
std::string decode(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '+') {
            out += ' ';
        } else if (c == '%' && i + 2 < text.size() && hexDigit(text[i + 1]) >= 0 && hexDigit(text[i + 2]) >= 0) {
            out += char(hexDigit(text[i + 1]) * 16 + hexDigit(text[i + 2]));
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

[[noreturn]] void fail(const std::string& name, const std::string& value, const std::string& what) {
    throw ParameterError(name + "=" + value + ": " + what);
}

bool flag(const std::string& name, const std::string& value) {
    if (value.empty() || value == "1" || value == "yes" || value == "true") return true;
    if (value == "0" || value == "no" || value == "false") return false;
    fail(name, value, "expected 1 or 0");
}

}  // namespace

bool isPageSetting(std::string_view key) {
    constexpr std::string_view KEYS[] = {"keys",       "bind.left",    "bind.right", "bind.fire",
                                         "bind.pause", "confirm-quit", "osd",        "volume"};
    for (std::string_view k : KEYS)
        if (k == key) return true;
    return false;
}

PageParameters parsePageParameters(std::string_view query) {
    if (!query.empty() && query.front() == '?') query.remove_prefix(1);
    PageParameters p;
    std::vector<std::string> seen;
    while (!query.empty()) {
        std::size_t amp = query.find('&');
        std::string_view pair = query.substr(0, amp);
        query = amp == std::string_view::npos ? std::string_view{} : query.substr(amp + 1);
        if (pair.empty()) continue;
        std::size_t eq = pair.find('=');
        const std::string name = decode(pair.substr(0, eq));
        const std::string value = eq == std::string_view::npos ? std::string{} : decode(pair.substr(eq + 1));
        const bool known = name == "seed" || name == "clock" || name == "stop" || name == "input" || name == "trace" ||
                           name == "autoplay" || isPageSetting(name);
        if (!known) continue;
        for (const auto& s : seen)
            if (s == name) fail(name, value, "given twice");
        seen.push_back(name);
        if (name == "seed") {
            p.seed = parseSeed(value);
            if (!p.seed) fail(name, value, "expected a number 0..4294967295");
        } else if (name == "clock") {
            p.clockHundredths = parseClock(value);
            if (!p.clockHundredths) fail(name, value, "expected HH:MM:SS or HH:MM:SS.cc");
        } else if (name == "stop") {
            auto n = parseDecimal(value, std::uint64_t(std::numeric_limits<std::int64_t>::max()));
            if (!n || *n < 1) fail(name, value, "expected a refresh count of 1 or more");
            p.stop = std::int64_t(*n);
        } else if (name == "input") {
            if (value.empty()) fail(name, value, "the script's path is empty");
            p.input = value;
        } else if (name == "trace") {
            p.trace = flag(name, value);
        } else if (name == "autoplay") {
            p.autoplay = flag(name, value);
        } else {
            p.settings.emplace_back(name, value);
        }
    }
    if (p.autoplay && p.input) throw ParameterError("autoplay=1 and input= both give the keys; use one of them");
    return p;
}

}  // namespace retrace
