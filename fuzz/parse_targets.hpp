// SPDX-License-Identifier: GPL-2.0-or-later
// What the fuzz harnesses do with one input, shared with the test that
// replays their kept corpora (tests/fuzz_corpus_test.cpp), so that the
// corpora are checked in every build, gcc's too.
//
// Wrong input must give the parser's own refusal (a Refusal with a message),
// never a crash, a hang or another exception; and what the parser accepts
// must survive being written out and read back. A broken promise throws
// std::logic_error, which the fuzzer reports as a crash.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "app/key_names.hpp"
#include "cli/command_line.hpp"
#include "cli/script.hpp"
#include "cli/settings_file.hpp"
#include "failure/failure.hpp"

namespace retrace::fuzz {

// An input script, as --input reads it. What parses is written out again
// with the recorder's own formatting and must parse to the same script.
inline void parseScriptInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    InputScript script;
    try {
        script = parseScript(text, "fuzz.txt");
    } catch (const Refusal&) {
        return;
    }
    std::string again;
    if (script.seed) again += "seed " + std::to_string(*script.seed) + "\n";
    if (script.clockHundredths) again += "clock " + formatClock(*script.clockHundredths) + "\n";
    std::vector<ScriptEvent> written;
    for (const ScriptEvent& e : script.events) {
        std::string line = formatEvent(e);
        if (line.empty()) continue;  // a typed key without a name
        again += line + "\n";
        written.push_back(e);
    }
    InputScript reread;
    try {
        reread = parseScript(again, "again.txt");
    } catch (const Refusal& e) {
        throw std::logic_error(std::string("a parsed script does not parse when written out: ") + e.what());
    }
    if (reread.seed != script.seed || reread.clockHundredths != script.clockHundredths || reread.events != written)
        throw std::logic_error("a parsed script reads back differently when written out:\n" + again);
}

// A command line: the input's bytes split at each NUL into arguments.
inline void parseCommandLineInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::string> args;
    std::string arg;
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == 0) {
            args.push_back(arg);
            arg.clear();
        } else {
            arg += char(data[i]);
        }
    }
    if (!arg.empty() || size == 0) args.push_back(arg);
    try {
        Settings settings = parseCommandLine(args, SdlBindingNames());
        (void)settings;
    } catch (const Refusal& e) {
        if (std::string_view(e.what()).empty()) throw std::logic_error("an option error without a message");
    }
}

// A settings file, as --config reads it. What it sets, written out as a new
// file and as the same file rewritten, must read back to the same settings.
inline void parseSettingsInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    const SdlBindingNames names;
    Settings settings;
    SettingTarget target{settings, names};
    try {
        applySettingsText(text, "fuzz.conf", target, {});
    } catch (const Refusal& e) {
        if (std::string_view(e.what()).empty()) throw std::logic_error("a settings error without a message");
        return;
    }
    for (const std::string& again : {settingsText(settings), updatedSettingsText(text, settings)}) {
        Settings reread;
        SettingTarget back{reread, names};
        try {
            applySettingsText(again, "again.conf", back, {});
        } catch (const Refusal& e) {
            throw std::logic_error(std::string("written settings do not read back: ") + e.what() + "\n" + again);
        }
        // The file sets only what the file can; the rest stays at its default.
        if (settingsText(reread) != settingsText(settings))
            throw std::logic_error("written settings read back differently:\n" + again);
    }
}

}  // namespace retrace::fuzz
