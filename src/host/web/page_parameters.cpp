// SPDX-License-Identifier: GPL-2.0-or-later
#include "host/web/page_parameters.hpp"

#include <vector>

#include "cli/quoting.hpp"
#include "cli/setting_table.hpp"
#include "failure/failure.hpp"
#include "host/web/web_keys.hpp"

namespace retrace {

namespace {

// Takes both cases, so 'f' and 'F' give 15. The -1 for any other character is what decode() tests
// before it combines two digits.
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
            // "%3A" gives 3 * 16 + 10 = 58, the colon. The result is not decoded again: "%2541"
            // ends as "%41".
            out += char(hexDigit(text[i + 1]) * 16 + hexDigit(text[i + 2]));
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

// Being noreturn, it may stand as the last statement of flag(), which returns a value on its other
// paths.
[[noreturn]] void fail(const std::string& name, const std::string& what) { throw ParameterError(name + ": " + what); }

// An empty value counts as yes, so "trace" and "trace=" both switch it on. The words are matched
// exactly, in lower case.
bool flag(const std::string& name, const std::string& value) {
    if (value.empty() || value == "1" || value == "yes" || value == "true") return true;
    if (value == "0" || value == "no" || value == "false") return false;
    fail(name, quoted(value) + " is not 1 or 0");
}

// The value through the native program's own option (its rule and its
// words), named as the parameter: "seed: 'abc' is not a seed 0..4294967295".
void applyOption(Settings& settings, std::string_view option, const std::string& name, const std::string& value) {
    const PageBindingNames names;
    SettingTarget target{settings, names};
    try {
        // The result of findFlag() is used without a test, so `option` must be a name the setting
        // table has.
        findFlag(option)->apply(target, value);
    } catch (const Refusal& e) {
        fail(name, e.what());
    }
}

}  // namespace

// A key missing from this list is ignored by parsePageParameters() as unknown, without an error,
// so a new page setting has to be added here.
bool isPageSetting(std::string_view key) {
    constexpr std::string_view KEYS[] = {"keys",         "bind.left", "bind.right",     "bind.fire",    "bind.pause",
                                         "confirm-quit", "osd",       "rewind-seconds", "rewind-speed", "volume"};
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
        // The rest after the "&" becomes the new query: "seed=1&stop=100" leaves "stop=100".
        // Without a "&" it becomes empty, which ends the loop.
        query = amp == std::string_view::npos ? std::string_view{} : query.substr(amp + 1);
        if (pair.empty()) continue;
        std::size_t eq = pair.find('=');
        // Split first and decoded after, so that an encoded separator stays in its value:
        // "input=a%26b" gives "a&b". Only the first "=" divides, so "input=a=b" gives "a=b".
        const std::string name = decode(pair.substr(0, eq));
        const std::string value = eq == std::string_view::npos ? std::string{} : decode(pair.substr(eq + 1));
        const bool known = name == "seed" || name == "clock" || name == "stop" || name == "input" || name == "replay" ||
                           name == "trace" || name == "autoplay" || isPageSetting(name);
        // Unknown names leave before the test for duplicates: "x=1&x=2" passes, while
        // "seed=1&seed=2" is refused.
        if (!known) continue;
        for (const auto& s : seen)
            if (s == name) fail(name, "given twice");
        seen.push_back(name);
        // Fresh for each parameter; only the one field its option sets is copied out.
        Settings given;
        if (name == "seed") {
            applyOption(given, "--seed", name, value);
            p.seed = given.seed;
        } else if (name == "clock") {
            applyOption(given, "--clock", name, value);
            p.clockHundredths = given.clockHundredths;
        } else if (name == "stop") {
            applyOption(given, "--refreshes", name, value);
            p.stop = given.refreshes;
        } else if (name == "input") {
            applyOption(given, "--input", name, value);
            p.input = given.inputPath;
        } else if (name == "replay") {
            applyOption(given, "--replay", name, value);
            p.replay = given.replayPath;
        } else if (name == "trace") {
            p.trace = flag(name, value);
        } else if (name == "autoplay") {
            p.autoplay = flag(name, value);
        } else {
            // Kept as text; the value is not checked here.
            p.settings.emplace_back(name, value);
        }
    }
    // Checked after the loop, so the order in the address does not matter. The flags count by
    // value: autoplay=0 goes with input= or replay=.
    if (p.autoplay && p.input) throw ParameterError("autoplay=1 and input= both give the keys; use one of them");
    if (p.replay && (p.input || p.autoplay || p.stop))
        throw ParameterError("replay= watches a recording; it takes no input=, autoplay= or stop=");
    return p;
}

}  // namespace retrace
