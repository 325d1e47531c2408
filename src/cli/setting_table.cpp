// SPDX-License-Identifier: GPL-2.0-or-later
#include "cli/setting_table.hpp"

#include <algorithm>
#include <array>
#include <limits>
#include <span>
#include <vector>

#include "cli/numbers.hpp"
#include "cli/quoting.hpp"
#include "cli/script.hpp"
#include "cli/text_lines.hpp"
#include "failure/failure.hpp"

namespace retrace {

namespace {

// --- values ---

bool yesNo(const std::string& value) {
    // The words are compared exactly, case included: "Yes" or an empty text matches neither list
    // and ends in the refusal below.
    for (const char* yes : {"yes", "true", "on", "1"})
        if (value == yes) return true;
    for (const char* no : {"no", "false", "off", "0"})
        if (value == no) return false;
    throw Refusal(quoted(value) + " is not yes or no");
}

// Writes the first word of each list in yesNo, so a value written out is read back as the same
// setting.
std::string yesNoText(bool value) { return value ? "yes" : "no"; }

// A whole number min..max; `what` names it in the message ("a volume").
std::int64_t numberIn(const std::string& value, std::int64_t min, std::int64_t max, const std::string& what) {
    // The limits go into the refusals below, so a message tells the user what would have been
    // accepted, e.g. "a volume 0..100".
    const std::string range = std::to_string(min) + ".." + std::to_string(max);
    // An empty text has no wrong character for the loop to find, so it must start out as not a
    // number.
    bool digits = !value.empty();
    // Signs, spaces and points are refused here too: "-1", "+5" and "1.5" never reach
    // parseDecimal.
    for (char c : value)
        if (c < '0' || c > '9') digits = false;
    if (!digits) throw Refusal(quoted(value) + " is not " + what + " " + range);
    // The text is known to be digits by now, so a missing result is reported as a number above
    // `max`. The cast needs a `max` that is not negative.
    auto number = parseDecimal(value, std::uint64_t(max));
    if (!number) throw Refusal(quoted(value) + " is too large for " + what + " " + range);
    // The lower limit is checked last: a refresh count of "0" is made of digits and below the
    // maximum, but under the minimum of 1.
    if (std::int64_t(*number) < min) throw Refusal(quoted(value) + " is not " + what + " " + range);
    return std::int64_t(*number);
}

// The longest run the machine's clock counts without overflowing, with room
// to spare: 10^10 refreshes are four and a half years of play.
constexpr std::int64_t MAX_REFRESHES = 10'000'000'000;

// Refuses an empty name and passes on the rest unchanged; whether the file exists or can be opened
// is not looked at here.
std::string pathValue(const std::string& text) {
    if (text.empty()) throw Refusal("the file name is empty");
    return text;
}

// "N:FILE": a refresh and a path.
RefreshFile refreshFile(const std::string& text) {
    // The first colon splits the text, so the path may hold more of them: "12:a:b.png" is refresh
    // 12 and the file "a:b.png".
    const auto colon = text.find(':');
    if (colon == std::string::npos) throw Refusal(quoted(text) + " is not N:FILE");
    const std::string number = text.substr(0, colon);
    std::string path = text.substr(colon + 1);
    // Checked before the number is read, so "x:" is refused for its missing file name and not for
    // the "x".
    if (path.empty()) throw Refusal(quoted(text) + " has no file name after the ':'");
    // Refreshes count from 0, so a run of MAX_REFRESHES ends with refresh MAX_REFRESHES - 1, the
    // highest that can be named.
    return {numberIn(number, 0, MAX_REFRESHES - 1, "a refresh number"), std::move(path)};
}

// The value is a plain int so that one type, and one pair of functions (choiceOf and nameOf),
// serves several enums. The table casts the enum to int, and the row that uses it casts it back;
// both must mean the same enum.
struct Choice {
    std::string_view name;
    int value;
};

// Finds the value of a name by exact comparison. The list of names is gathered along the way and
// is complete only when nothing matched, which is when the message needs it: a renderer "gpu" is
// refused as not one of "auto, own, sdl".
int choiceOf(const std::string& value, std::span<const Choice> choices) {
    std::string list;
    for (const Choice& c : choices) {
        if (value == c.name) return c.value;
        list += (list.empty() ? "" : ", ") + std::string(c.name);
    }
    throw Refusal(quoted(value) + " is not one of " + list);
}

// A new enumerator needs a row in its list here: without one choiceOf refuses its name and nameOf
// writes "?" for it.
constexpr Choice KEY_SETS[] = {{"original", int(KeySet::Original)}, {"arrows", int(KeySet::Arrows)}};
constexpr Choice RENDERERS[] = {
    {"auto", int(Renderer::Auto)}, {"own", int(Renderer::Own)}, {"sdl", int(Renderer::Sdl)}};
// Built from VIDEO_CODEC_NAMES and sized by it, so a codec added there appears here, in the help's
// values and in the refusal without a change. It must stay a constant with static storage, since
// ChoiceNames takes it by reference as a template argument.
constexpr auto VIDEO_CODECS = [] {
    std::array<Choice, std::size(VIDEO_CODEC_NAMES)> choices{};
    for (std::size_t i = 0; i < choices.size(); ++i)
        choices[i] = {VIDEO_CODEC_NAMES[i].name, int(VIDEO_CODEC_NAMES[i].codec)};
    return choices;
}();
// The OPL2 emulators are named by their own room.
constexpr auto EMULATORS = [] {
    // Built in the same way as VIDEO_CODECS, from the emulators' own list; the order there is the
    // order the user sees.
    std::array<Choice, std::size(OPL_EMULATORS)> choices{};
    for (std::size_t i = 0; i < choices.size(); ++i)
        choices[i] = {OPL_EMULATORS[i].name, int(OPL_EMULATORS[i].emulator)};
    return choices;
}();

// "a|b|c": a list's names as a value's text, made at compile time (the
// help's list cannot leave out a name or get their order wrong).
template <const auto& CHOICES>
struct ChoiceNames {
    // Counts one bar for each name and takes one off, as there is none before the first: three
    // names of one letter make 2 + 2 + 2 - 1 = 5, the length of "a|b|c". The list must not be
    // empty, or the subtraction would wrap around.
    static constexpr std::size_t SIZE = [] {
        std::size_t size = 0;
        for (const Choice& c : CHOICES) size += c.name.size() + 1;
        return size - 1;
    }();
    // Filled to exactly SIZE characters with no terminating zero, so the text must be read through
    // VIEW, which carries its length, and not as a C string.
    static constexpr std::array<char, SIZE> TEXT = [] {
        std::array<char, SIZE> text{};
        std::size_t at = 0;
        for (const Choice& c : CHOICES) {
            // `at` is still 0 only before the first name, which therefore gets no bar. This counts
            // on the first name not being empty.
            if (at > 0) text[at++] = '|';
            for (char ch : c.name) text[at++] = ch;
        }
        return text;
    }();
    // Points into the static TEXT, which lasts as long as the program; a SettingSpec can therefore
    // hold it as a plain string_view.
    static constexpr std::string_view VIEW{TEXT.data(), SIZE};
};

// The way back from choiceOf, for writing a setting out. A value without a row gives "?" instead
// of an error.
std::string nameOf(int value, std::span<const Choice> choices) {
    for (const Choice& c : choices)
        if (c.value == value) return std::string(c.name);
    return "?";
}

using Target = SettingTarget;
using Value = const std::string&;

// Gives the member that holds an action's names, not the names themselves, so that the same choice
// works for whichever BindingSettings it is applied to. The list is optional: not set at all
// differs from set to an empty list.
std::optional<std::vector<std::string>> BindingSettings::*bindingList(Action action) {
    switch (action) {
    case Action::Left:
        return &BindingSettings::left;
    case Action::Right:
        return &BindingSettings::right;
    case Action::Fire:
        return &BindingSettings::fire;
    case Action::Pause:
        return &BindingSettings::pause;
    case Action::Rewind:
        return &BindingSettings::rewind;
    case Action::SaveState:
        return &BindingSettings::saveState;
    case Action::LoadState:
        return &BindingSettings::loadState;
    }
    // Reached only by a value that is none of the enumerators above. The switch has no default, so
    // compilers that warn of unhandled enumerators can point out a new Action that has no case.
    return &BindingSettings::left;
}

// The action is a template argument and not a parameter, because a table row holds a plain
// function pointer, which has no place to keep it.
template <Action action>
void applyBindings(Target& t, Value v) {
    // The whole list is replaced: a second bind.fire takes the place of the first and does not add
    // to it.
    t.settings.bindings.*bindingList(action) = parseBindingNames(v, t.names);
}

// Matches the signature of SettingSpec::current, with the action fixed at compile time as in
// applyBindings.
template <Action action>
std::string currentBindings(const Settings& s) {
    // Goes through bindingNamesInForce instead of reading the member, since the optional list may
    // not be set and the row has to show what applies then.
    return bindingNamesText(bindingNamesInForce(s.bindings, action));
}

// The table. A row with a key is in the settings file (and --set); a row
// with a flag is on the command line; a row with both is the same setting
// in two places, with one rule for its value.
constexpr SettingSpec TABLE[] = {
    {"", "--headless", "", "", "run without a window, sound device or real time", "",
     [](Target& t, Value) { t.settings.headless = true; }, nullptr, SettingScope::Run},
    {"", "--refreshes", "", "N", "run refreshes 0..N-1 only, then end", "",
     [](Target& t, Value v) { t.settings.refreshes = numberIn(v, 1, MAX_REFRESHES, "a refresh count"); }, nullptr, SettingScope::Run},
    {"", "--seed", "", "N", "seed the random generator with N (0..4294967295)", "",
     [](Target& t, Value v) {
         // The upper limit is the largest 32-bit value, so the cast cannot cut anything off:
         // 4294967295 is accepted, 4294967296 is refused.
         t.settings.seed = std::uint32_t(numberIn(v, 0, std::numeric_limits<std::uint32_t>::max(), "a seed"));
     },
     nullptr, SettingScope::Run},
    {"", "--clock", "", "HH:MM:SS[.cc]", "time of day at refresh 0 (headless: 12:00:00.00)", "",
     [](Target& t, Value v) {
         // The result is stored before it is tested, so a refused time also clears a time set
         // earlier.
         t.settings.clockHundredths = parseClock(v);
         if (!t.settings.clockHundredths)
             throw Refusal(quoted(v) + " is not a time of day HH:MM:SS or HH:MM:SS.cc");
     },
     nullptr, SettingScope::Run},
    {"", "--input", "", "FILE", "take the keys from an input script", "",
     [](Target& t, Value v) { t.settings.inputPath = pathValue(v); }, nullptr, SettingScope::Run},
    {"", "--replay", "", "FILE",
     "watch a recording in the window: speeds, pause, step, seek; a game key takes over", "",
     [](Target& t, Value v) { t.settings.replayPath = pathValue(v); }, nullptr, SettingScope::Run},
    {"", "--record", "", "FILE", "record the keys of this run as an input script", "",
     [](Target& t, Value v) { t.settings.recordPath = pathValue(v); }, nullptr, SettingScope::Run},
    {"", "--load-state", "", "FILE", "start from a saved state (a .state file, e.g. of F5 or save-state)", "",
     [](Target& t, Value v) { t.settings.loadStatePath = pathValue(v); }, nullptr, SettingScope::Run},
    {"", "--screenshot", "", "N:FILE", "write the screen of refresh N as a PNG; repeatable", "",
     [](Target& t, Value v) { t.settings.screenshots.push_back(refreshFile(v)); }, nullptr, SettingScope::Run},
    {"", "--trace", "", "FILE", "write the state of every refresh as JSON lines", "",
     [](Target& t, Value v) { t.settings.tracePath = pathValue(v); }, nullptr, SettingScope::Run},
    {"", "--state", "", "N:FILE", "write the whole state of refresh N; repeatable", "",
     [](Target& t, Value v) { t.settings.states.push_back(refreshFile(v)); }, nullptr, SettingScope::Run},
    {"", "--autoplay", "", "", "let the game play itself (instead of the keys)", "",
     [](Target& t, Value) { t.settings.autoplay = true; }, nullptr, SettingScope::Run},
    {"", "--check", "", "", "check the state after every tick (fails: status 3)", "",
     [](Target& t, Value) { t.settings.check = true; }, nullptr, SettingScope::Run},

    {"scale", "--scale", "", "auto|1..16", "window scale; auto: the largest that fits the desktop", "",
     [](Target& t, Value v) {
         // "auto" is kept as scale 0, and this row's `current` writes 0 back as "auto". A typed
         // "0" does not get this meaning: it is refused below as less than 1.
         if (v == "auto") {
             t.settings.window.scale = 0;
             return;
         }
         // The digits are checked here and not by numberIn, whose message would offer 1..16 but
         // not "auto".
         bool digits = !v.empty();
         for (char c : v)
             if (c < '0' || c > '9') digits = false;
         // Text that is not all digits and a number parseDecimal does not accept both end up as no
         // value, so "x", "17" and "0" share the one refusal below.
         auto scale = digits ? parseDecimal(v, 16) : std::nullopt;
         if (!scale || *scale < 1) throw Refusal(quoted(v) + " is not a scale 1..16 or auto");
         t.settings.window.scale = int(*scale);
     },
     [](const Settings& s) { return s.window.scale > 0 ? std::to_string(s.window.scale) : std::string("auto"); }, SettingScope::Window},
    {"fullscreen", "--fullscreen", "yes", "yes|no", "start in fullscreen (Alt+Enter or F11 switch)", "fill the screen",
     [](Target& t, Value v) { t.settings.window.fullscreen = yesNo(v); },
     [](const Settings& s) { return yesNoText(s.window.fullscreen); }, SettingScope::Window},
    {"aspect", "--no-aspect", "no", "yes|no", "the 4:3 picture of the monitor; no: square pixels",
     "square pixels instead of the 4:3 picture", [](Target& t, Value v) { t.settings.window.aspect = yesNo(v); },
     [](const Settings& s) { return yesNoText(s.window.aspect); }, SettingScope::Window},
    {"vsync", "--vsync", "yes", "yes|no", "show the picture at the monitor's rate (the game keeps its 70.086 Hz)",
     "pace the picture by the display's vertical sync",
     [](Target& t, Value v) { t.settings.window.vsync = yesNo(v); },
     [](const Settings& s) { return yesNoText(s.window.vsync); }, SettingScope::Window},
    {"renderer", "--renderer", "", "auto|own|sdl",
     "draw the window with our own scaler or SDL's renderer; auto: SDL's on a GPU", "",
     [](Target& t, Value v) { t.settings.window.renderer = Renderer(choiceOf(v, RENDERERS)); },
     [](const Settings& s) { return nameOf(int(s.window.renderer), RENDERERS); }, SettingScope::Window},
    {"keys", "--keys", "", "original|arrows", "arrows: Left, Right and Space also steer and fire; original: they do not",
     "",
     [](Target& t, Value v) { t.settings.bindings.keys = KeySet(choiceOf(v, KEY_SETS)); },
     [](const Settings& s) { return nameOf(int(s.bindings.keys), KEY_SETS); }, SettingScope::Window},
    {"grab", "--grab", "yes", "yes|no", "keep the keyboard in the window while it has the focus", "",
     [](Target& t, Value v) { t.settings.window.grab = yesNo(v); },
     [](const Settings& s) { return yesNoText(s.window.grab); }, SettingScope::Window},
    {"focus-pause", "--no-focus-pause", "no", "yes|no", "freeze the game while the window does not have the focus",
     "go on running when the window loses the focus",
     [](Target& t, Value v) { t.settings.window.focusPause = yesNo(v); },
     [](const Settings& s) { return yesNoText(s.window.focusPause); }, SettingScope::Window},
    {"gamepads", "", "", "yes|no", "play with gamepads too", "",
     [](Target& t, Value v) { t.settings.window.gamepads = yesNo(v); },
     [](const Settings& s) { return yesNoText(s.window.gamepads); }, SettingScope::Window},
    {"bind.left", "", "", "KEY, ...", "keys and gamepad controls that move left, beside Ctrl", "",
     applyBindings<Action::Left>, currentBindings<Action::Left>, SettingScope::Window},
    {"bind.right", "", "", "KEY, ...", "keys and gamepad controls that move right, beside Alt", "",
     applyBindings<Action::Right>, currentBindings<Action::Right>, SettingScope::Window},
    {"bind.fire", "", "", "KEY, ...", "keys and gamepad controls that fire, beside right Shift", "",
     applyBindings<Action::Fire>, currentBindings<Action::Fire>, SettingScope::Window},
    {"bind.pause", "", "", "KEY, ...", "keys and gamepad buttons that pause the game and go on (the game never sees them)",
     "", applyBindings<Action::Pause>, currentBindings<Action::Pause>, SettingScope::Window},
    {"bind.rewind", "", "", "KEY, ...", "keys that go back in time while held, one refresh per refresh shown", "",
     applyBindings<Action::Rewind>, currentBindings<Action::Rewind>, SettingScope::Window},
    {"bind.save-state", "", "", "KEY, ...", "keys that save the state of the game (in the states folder)", "",
     applyBindings<Action::SaveState>, currentBindings<Action::SaveState>, SettingScope::Window},
    {"bind.load-state", "", "", "KEY, ...", "keys that load the state saved last", "",
     applyBindings<Action::LoadState>, currentBindings<Action::LoadState>, SettingScope::Window},
    {"osd", "", "", "yes|no", "show the port's messages and the key help over the picture", "",
     [](Target& t, Value v) { t.settings.window.osd = yesNo(v); },
     [](const Settings& s) { return yesNoText(s.window.osd); }, SettingScope::Window},
    {"confirm-quit", "", "", "yes|no", "the first Escape holds the game and asks; a second within two seconds quits", "",
     [](Target& t, Value v) { t.settings.window.confirmQuit = yesNo(v); },
     [](const Settings& s) { return yesNoText(s.window.confirmQuit); }, SettingScope::Window},
    {"keep-high-score", "", "", "yes|no", "keep the best score between runs (in ~/.local/state/retrace/high-score)", "",
     [](Target& t, Value v) { t.settings.window.keepHighScore = yesNo(v); },
     [](const Settings& s) { return yesNoText(s.window.keepHighScore); }, SettingScope::Window},
    {"rewind-seconds", "", "", "1..600", "how far back going back in time reaches at once (seconds)", "",
     [](Target& t, Value v) { t.settings.window.rewindSeconds = int(numberIn(v, 1, 600, "a number of seconds")); },
     [](const Settings& s) { return std::to_string(s.window.rewindSeconds); }, SettingScope::Window},
    {"rewind-speed", "", "", "1..8", "refreshes gone back per refresh shown while the rewind key is held", "",
     [](Target& t, Value v) { t.settings.window.rewindSpeed = int(numberIn(v, 1, 8, "a speed")); },
     [](const Settings& s) { return std::to_string(s.window.rewindSpeed); }, SettingScope::Window},
    {"capture-dir", "--capture-dir", "", "auto|DIR",
     "the folder for screenshots (F12); auto: the pictures folder's retrace folder", "",
     [](Target& t, Value v) {
         // "auto" clears the folder, and `current` writes a missing folder as "auto" again. The
         // word is therefore taken: a folder of that very name has to be given in another form,
         // such as "./auto".
         if (v == "auto") t.settings.window.captureDir.reset();
         else t.settings.window.captureDir = pathValue(v);
     },
     [](const Settings& s) { return s.window.captureDir.value_or("auto"); }, SettingScope::Window},

    {"opl", "--opl", "", ChoiceNames<EMULATORS>::VIEW,
     "the FM synthesizer emulator; own (the default): ours, Nuked's sound sample for sample", "",
     [](Target& t, Value v) { t.settings.sound.opl = OplEmulator(choiceOf(v, EMULATORS)); },
     [](const Settings& s) { return nameOf(int(s.sound.opl), EMULATORS); }, SettingScope::Run},
    {"", "--wav", "", "FILE", "write the sound as a WAV file", "",
     [](Target& t, Value v) { t.settings.sound.wavPath = pathValue(v); }, nullptr, SettingScope::Run},
    {"", "--dro", "", "FILE", "write the FM register writes as a DRO file", "",
     [](Target& t, Value v) { t.settings.sound.droPath = pathValue(v); }, nullptr, SettingScope::Run},
    {"", "--opl-log", "", "FILE", "write the FM register writes as text", "",
     [](Target& t, Value v) { t.settings.sound.oplLogPath = pathValue(v); }, nullptr, SettingScope::Run},
    {"", "--video", "", "FILE", "write a video with its sound: .mp4, .mkv or .webm", "",
     [](Target& t, Value v) { t.settings.video.path = pathValue(v); }, nullptr, SettingScope::Run},
    {"", "--video-codec", "", ChoiceNames<VIDEO_CODECS>::VIEW, "the video's codec; ffv1: lossless, in .mkv", "",
     [](Target& t, Value v) { t.settings.video.codec = VideoCodec(choiceOf(v, VIDEO_CODECS)); },
     nullptr, SettingScope::Run},
    {"", "--video-scale", "", "1..8", "the video's picture, 320 x 240 times this (default 4; ffv1: the screen)", "",
     [](Target& t, Value v) { t.settings.video.scale = int(numberIn(v, 1, 8, "a video scale")); }, nullptr,
     SettingScope::Run},
    {"sound", "--no-sound", "no", "yes|no", "play the sound; no: no audio device (captures still work)",
     "play no sound (captures still work)", [](Target& t, Value v) { t.settings.sound.device = yesNo(v); },
     [](const Settings& s) { return yesNoText(s.sound.device); }, SettingScope::Window},
    {"volume", "--volume", "", "0..100", "loudness of the sound played, in percent (captures keep the full level)",
     "loudness of the sound played, in percent",
     [](Target& t, Value v) { t.settings.sound.volume = int(numberIn(v, 0, 100, "a volume")); },
     [](const Settings& s) { return std::to_string(s.sound.volume); }, SettingScope::Window},
    {"", "--verbose", "", "", "report the sound and the window's pacing at exit", "",
     [](Target& t, Value) { t.settings.verbose = true; }, nullptr, SettingScope::Run},
    {"", "--high-score-file", "", "FILE",
     "keep the best score in FILE (in any run; by default a window keeps it in its own file)", "",
     [](Target& t, Value v) { t.settings.highScoreFile = pathValue(v); }, nullptr, SettingScope::Run},

    {"", "--config", "", "FILE", "read the settings from FILE instead", "",
     [](Target& t, Value v) { t.settings.configPath = pathValue(v); }, nullptr},
    {"", "--no-config", "", "", "read no settings file", "", [](Target& t, Value) { t.settings.noConfig = true; },
     nullptr},
    {"", "--set", "", "KEY=VALUE", "one setting as in the file, e.g. bind.fire=z", "",
     [](Target& t, Value v) { applySetting(t, v); }, nullptr},
    {"", "--write-config", "", "", "write the settings in force to the file, exit", "",
     [](Target& t, Value) { t.settings.task = Task::WriteConfig; }, nullptr},
    {"", "--render-icon", "", "SIZE:FILE", "draw the icon as a SIZE x SIZE PNG, exit", "",
     [](Target& t, Value v) {
         // Split at the first colon as in refreshFile, so the path may contain colons itself.
         const auto colon = v.find(':');
         if (colon == std::string::npos) throw Refusal(quoted(v) + " is not SIZE:FILE");
         // The size is checked before the path, so "x:" is refused for its size here, whereas
         // refreshFile would name the missing file first.
         const int size = int(numberIn(v.substr(0, colon), ICON_MIN_SIZE, ICON_MAX_SIZE, "an icon size"));
         std::string path = v.substr(colon + 1);
         if (path.empty()) throw Refusal(quoted(v) + " has no file name after the ':'");
         // The request and the task are set after both parts have passed, so a refused value
         // leaves neither of them changed.
         t.settings.renderIcon = IconRequest{size, std::move(path)};
         t.settings.task = Task::RenderIcon;
     },
     nullptr},
    {"", "--verify", "", "FILE", "replay a recording headless; print each game's score, refreshes, assisted; exit", "",
     [](Target& t, Value v) {
         // The path comes first: if it is empty the refusal leaves the task as it was. The rows
         // that choose a task all write this one field, so when several are applied the last one
         // decides.
         t.settings.verifyPath = pathValue(v);
         t.settings.task = Task::Verify;
     },
     nullptr},
    {"", "--man-page", "", "", "print the manual page (roff) and exit", "",
     [](Target& t, Value) { t.settings.task = Task::ManPage; }, nullptr},
    {"", "--bash-completion", "", "", "print the bash completion script and exit", "",
     [](Target& t, Value) { t.settings.task = Task::BashCompletion; }, nullptr},
    {"", "--list-keys", "", "", "print the names of the keys and gamepad controls, exit", "",
     [](Target& t, Value) { t.settings.task = Task::ListKeys; }, nullptr},
    {"", "--help", "", "", "show this help and exit", "", [](Target& t, Value) { t.settings.task = Task::Help; },
     nullptr},
    {"", "--version", "", "", "show the version and exit", "",
     [](Target& t, Value) { t.settings.task = Task::Version; }, nullptr},
};

}  // namespace

// The span looks at the constant table itself, so pointers to its rows, such as GivenSetting::row,
// stay valid for the whole program.
std::span<const SettingSpec> settingTable() { return TABLE; }

// Returns the row in the table, not a copy, or null when no key has exactly this name.
const SettingSpec* findKey(std::string_view key) {
    // Rows that exist only on the command line have an empty key, so without this test an empty
    // name would find the first of them, --headless.
    if (key.empty()) return nullptr;
    for (const auto& row : TABLE)
        if (row.key == key) return &row;
    return nullptr;
}

// The flag is compared with its dashes: "--scale" is found, "scale" is not.
const SettingSpec* findFlag(std::string_view flag) {
    // Rows that exist only in the settings file have an empty flag; an empty name would otherwise
    // find "gamepads", the first of them.
    if (flag.empty()) return nullptr;
    for (const auto& row : TABLE)
        if (row.flag == flag) return &row;
    return nullptr;
}

namespace {

// Letters to add, drop, change or swap to turn one word into the other.
std::size_t editDistance(std::string_view a, std::string_view b) {
    // Three rows of the distance table are enough: `row` is being filled for the first i letters
    // of `a`, `before` is the row for i - 1, and `last` the one for i - 2, which a swap looks back
    // to.
    std::vector<std::size_t> before(b.size() + 1), row(b.size() + 1), last(b.size() + 1);
    // Row 0: turning an empty word into the first j letters of `b` takes j added letters.
    for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        // The order matters: `last` must take the old `before` ahead of `before` taking the
        // finished row, or both would hold the same row and swaps would be counted wrongly.
        last = before;
        before = row;
        // Turning i letters into an empty word takes i drops.
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            // The cheapest of three ways: drop the letter of `a`, add the letter of `b`, or put
            // one in place of the other, which costs nothing when they are equal.
            row[j] = std::min({before[j] + 1, row[j - 1] + 1, before[j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
            // Two neighbouring letters the other way round cost 1 instead of 2. For "scael" and
            // "scale", "sca" matches at cost 0, and at i = 5, j = 5 the crossed letters "el" and
            // "le" give last[3] + 1 = 1. The tests i > 1 and j > 1 come first because the indexes
            // i - 2 and j - 2 would wrap around without them.
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                row[j] = std::min(row[j], last[j - 2] + 1);
        }
    }
    // The last cell compares both whole words. With an empty `a` the loop never runs and row 0
    // gives the length of `b`.
    return row[b.size()];
}

// Serves flags and keys alike: `field` says which of the two names of a row is compared. The
// result is empty when nothing is near enough.
std::string_view nearest(std::string_view word, std::string_view SettingSpec::*field) {
    // The dashes are left out on both sides, so they do not make a short option count as a long
    // word: "--wav" has three letters, not five.
    auto bare = [](std::string_view w) { return w.substr(0, 2) == "--" ? w.substr(2) : w; };
    // Two letters off in a long word, one in a short one.
    const std::size_t most = bare(word).size() > 4 ? 2 : 1;
    std::string_view best;
    // One more than allowed, so that the single test d < bestDistance both enforces the limit and
    // finds the minimum. As it is a strict test, the earlier row of the table wins a tie.
    std::size_t bestDistance = most + 1;
    for (const auto& row : TABLE) {
        const std::string_view name = row.*field;
        // An empty name is as far from a word as the word is long, so a mistyped "z" would match
        // it at distance 1 and keep a real name at the same distance from being suggested.
        if (name.empty()) continue;
        const std::size_t d = editDistance(bare(word), bare(name));
        if (d < bestDistance) {
            best = name;
            bestDistance = d;
        }
    }
    return best;
}

}  // namespace

std::string_view nearestFlag(std::string_view flag) { return nearest(flag, &SettingSpec::flag); }
// Searches the keys alone: an option without a key, such as --headless, is not offered for a
// mistyped key.
std::string_view nearestKey(std::string_view key) { return nearest(key, &SettingSpec::key); }

// Applies one value through its row and puts the key's name in front of a refusal, which the row's
// own function does not know. The row must be one with a key, as findKey returns it, since the
// messages begin with that key.
void applyKey(SettingTarget& target, const SettingSpec& key, std::string_view value) {
    // Trimmed before the test for emptiness, so a value of blanks alone counts as missing. The
    // bindings pass that test with an empty text because their `values` contain "KEY"; a new row
    // that may be empty needs that word there as well.
    const std::string text(trimmed(value));
    // A list may be empty (nothing besides the original key); every other value is needed.
    if (text.empty() && key.values.find("KEY") == std::string_view::npos)
        throw Refusal(std::string(key.key) + " needs a value (" + std::string(key.values) + ")");
    // Only a Refusal is caught and worded anew; other exceptions go through unchanged.
    try {
        key.apply(target, text);
    } catch (const Refusal& e) {
        // A volume of 101 that numberIn refuses thus reads "volume: ", then the quoted value, then
        // "is too large for a volume 0..100".
        throw Refusal(std::string(key.key) + ": " + e.what());
    }
}

// Also called from the table's own --set row. It looks names up by key alone, so --set cannot
// reach rows without one, such as --help or --set itself.
void applySetting(SettingTarget& target, std::string_view setting) {
    // The first '=' ends the key and later ones belong to the value: "capture-dir=/tmp/a=b" sets
    // the folder "/tmp/a=b".
    const auto eq = setting.find('=');
    if (eq == std::string_view::npos) throw Refusal(quoted(setting) + " is not KEY=VALUE");
    // Blanks around the key are dropped here and those around the value in applyKey, so "volume =
    // 50" works like "volume=50".
    const std::string_view name = trimmed(setting.substr(0, eq));
    const SettingSpec* key = findKey(name);
    if (!key) {
        // For "volum" this finds "volume", one letter away. An empty name, as in "=5", gets no
        // suggestion: one letter off is allowed and no key is that short.
        const std::string_view near = nearestKey(name);
        throw Refusal("unknown key " + quoted(name) +
                      (near.empty() ? "" : "; did you mean " + std::string(near) + "?"));
    }
    // The text after '=' may be empty: "bind.fire=" reaches applyKey as an empty list, while
    // "volume=" is refused there.
    applyKey(target, *key, setting.substr(eq + 1));
}

}  // namespace retrace
