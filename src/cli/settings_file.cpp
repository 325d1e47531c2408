// SPDX-License-Identifier: GPL-2.0-or-later
#include "cli/settings_file.hpp"

#include <cstdlib>
#include <filesystem>
#include <set>
#include <vector>

#include "cli/quoting.hpp"
#include "cli/text_lines.hpp"
#include "cli/user_folders.hpp"
#include "failure/failure.hpp"

namespace retrace {

namespace {

// A line split into its setting and the rest: "  scale = 3   # big" has the
// key "scale" and the value "3"; `valueStart`/`valueEnd` say where the value
// stands, so that it can be replaced with the rest kept.
struct SettingLine {
    // Both are views into the line that was split, so they must not be kept longer than its text.
    std::string_view key, value;
    std::size_t valueStart = 0, valueEnd = 0;
    bool empty = true;  // blank or only a comment
    bool hasEquals = false;
};

SettingLine splitLine(std::string_view line) {
    SettingLine s;
    // The comment is cut off first, so a '#' inside a value ends it too. `body` starts where
    // `line` does, which is why positions found in it also hold for the whole line.
    std::string_view body = line.substr(0, line.find('#'));
    if (trimmed(body).empty()) return s;
    s.empty = false;
    const auto eq = body.find('=');
    // The line has text but no '='. applyLine treats that as an error; updatedSettingsText copies
    // the line unchanged.
    if (eq == std::string_view::npos) return s;
    s.hasEquals = true;
    s.key = trimmed(body.substr(0, eq));
    // The ends are searched by hand because the positions are needed, not just the trimmed text.
    // In "scale = 3 # big" the '=' is at 6, so the value runs from 8 up to 9.
    std::size_t start = eq + 1;
    while (start < body.size() && (body[start] == ' ' || body[start] == '\t')) ++start;
    // A '\r' before the end of the line is left out of the value and so lies past `valueEnd`,
    // where a rewrite keeps it.
    std::size_t end = body.size();
    while (end > start && (body[end - 1] == ' ' || body[end - 1] == '\t' || body[end - 1] == '\r')) --end;
    s.value = body.substr(start, end - start);
    s.valueStart = start;
    s.valueEnd = end;
    return s;
}

constexpr std::string_view HEADER =
    "# retrace settings: window, sound and keys. One \"key = value\" a line;\n"
    "# \"#\" starts a comment. The command line overrides these (--set KEY=VALUE\n"
    "# sets any of them for one run); unknown keys are skipped with a warning.\n"
    "# Key names are SDL's (Left, Right, Space, Return, a, Keypad 4, Right Ctrl;\n"
    "# comma and hash for \",\" and \"#\"; retrace --list-keys shows them all);\n"
    "# gamepad controls are pad:a, pad:b, pad:x, pad:y, pad:dpleft, pad:dpright,\n"
    "# pad:leftshoulder, pad:rightshoulder, pad:leftx-, pad:leftx+ (the left\n"
    "# stick), pad:lefttrigger, pad:righttrigger. Ctrl, Alt and right Shift\n"
    "# always move and fire as well.\n";

// Calls `current` without a test, so it is only for rows with a key: each of those has the
// function, and the command-line rows hold nullptr.
std::string keyBlock(const SettingSpec& key, const Settings& settings) {
    return "\n# " + std::string(key.help) + " (" + std::string(key.values) + ")\n" + std::string(key.key) + " = " +
           key.current(settings) + "\n";
}

}  // namespace

std::optional<std::string> defaultConfigPath() {
    const std::optional<std::filesystem::path> base = xdgBaseFolder("XDG_CONFIG_HOME", ".config");
    if (!base) return std::nullopt;
    return (*base / "retrace" / "retrace.conf").string();
}

namespace {

// What is wrong with the file, said as it is: it begins with the file's name.
[[noreturn]] void refuse(const std::string& what) { throw Refusal(what, MessageForm::AsIs); }

void applyLine(std::string_view line, int number, const std::string& path, SettingTarget& target,
               const WarningHandler& warn) {
    const SettingLine s = splitLine(line);
    if (s.empty) return;
    const std::string where = path + ":" + std::to_string(number) + ": ";
    if (!s.hasEquals) refuse(where + quoted(trimmed(line)) + " is not a setting (key = value)");
    if (s.key.empty()) refuse(where + "no key before the '='");
    const SettingSpec* key = findKey(s.key);
    if (!key) {
        const std::string_view near = nearestKey(s.key);
        if (warn)
            warn(where + "unknown key " + quoted(s.key) + " (line ignored" +
                 (near.empty() ? "" : "; did you mean " + std::string(near) + "?") + ")");
        return;
    }
    try {
        applyKey(target, *key, s.value);
    } catch (const Refusal& e) {
        refuse(where + e.what());
    }
}

}  // namespace

void applySettingsText(std::string_view text, const std::string& path, SettingTarget& target,
                       const WarningHandler& warn) {
    // Lines take effect one at a time. If a key occurs twice the later line wins, and when a line
    // throws, the settings from the lines before it stay in the target.
    forEachLine(text, [&](std::string_view line, int number) { applyLine(line, number, path, target, warn); });
}

void applySettingsFile(const std::string& path, SettingTarget& target, const WarningHandler& warn) {
    try {
        readLines(path, [&](std::string_view line, int number) { applyLine(line, number, path, target, warn); });
    } catch (const Refusal& e) {
        if (e.form() == MessageForm::AsIs) throw;
        refuse(e.what());  // it cannot be read: "FILE: reason"
    }
}

std::string settingsText(const Settings& settings) {
    std::string text(HEADER);
    for (const auto& row : settingTable())
        if (!row.key.empty()) text += keyBlock(row, settings);
    return text;
}

std::string updatedSettingsText(std::string_view old, const Settings& settings) {
    // A byte-order mark stays, so that the first line reads back as it did.
    constexpr std::string_view MARK = "\xEF\xBB\xBF";
    std::string text(old.substr(0, old.substr(0, MARK.size()) == MARK ? MARK.size() : 0));
    // Holds the table's own key text, which outlives the lines being walked through.
    std::set<std::string_view> present;
    forEachLine(old, [&](std::string_view line, int) {
        const SettingLine s = splitLine(line);
        // Comments, blank lines, unknown keys and lines without '=' give no row here and are
        // copied as they stand.
        const SettingSpec* key = s.hasEquals ? findKey(s.key) : nullptr;
        if (key) {
            present.insert(key->key);
            // Only the value is exchanged: with a volume of 55, "volume = 80  # loud" becomes
            // "volume = 55  # loud". A key that occurs twice gets the new value in both places.
            const std::string value = key->current(settings);
            text.append(line.substr(0, s.valueStart));
            // "key =" with nothing after it gets a space before the value.
            if (s.value.empty() && line[s.valueStart - 1] == '=' && !value.empty()) text += ' ';
            text += value;
            text.append(line.substr(s.valueEnd));
        } else {
            text.append(line);
        }
        text += '\n';
    });
    // forEachLine gives the empty piece after the last end of line as a line of its own.
    if (!old.empty() && old.back() == '\n') text.pop_back();
    else if (old.empty()) text.clear();
    if (text == MARK) text.clear();
    if (!text.empty() && text.back() != '\n') text += '\n';
    // Only an empty old text gets the header, and with all rows added below the result then equals
    // settingsText. A file that has content keeps its own opening.
    if (old.empty()) text += HEADER;
    // Keys the old text did not set are added at the end in table order, each with its help.
    for (const auto& row : settingTable())
        if (!row.key.empty() && !present.count(row.key)) text += keyBlock(row, settings);
    return text;
}

}  // namespace retrace
