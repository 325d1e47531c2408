/*
 * Turns the command line into an Options value and prints the help from the same table. Each row
 * of that table holds an option's name, the form of its value, its help line and a function that
 * checks the value and stores it. parseOptions() splits the arguments, finds the row and calls
 * that function; the small helpers at the top do the checks that several rows share. Whatever is
 * wrong is thrown as OptionError, and parseOptions() puts the option's name in front of errors
 * from a row, so the rows leave it out.
 */
#include "cli/options.hpp"

#include <limits>

#include "cli/config.hpp"
#include "tools/icon.hpp"
#include "cli/numbers.hpp"
#include "cli/script.hpp"

#ifndef RETRACE_VERSION
// Printed by versionText() when the build defines no version.
#define RETRACE_VERSION "unknown"
#endif

namespace retrace {

namespace {

// For messages only: quotes inside the value are not escaped.
std::string quoted(const std::string& value) { return "'" + value + "'"; }

// Parses with the largest int64 as the limit, so the casts below cannot overflow. `min` is the
// smallest count accepted: --refreshes passes 1, so "0" is refused with "'0' is not a refresh
// count of 1 or more".
std::int64_t refreshNumber(const std::string& text, std::int64_t min) {
    auto value = parseDecimal(text, std::uint64_t(std::numeric_limits<std::int64_t>::max()));
    if (!value || std::int64_t(*value) < min)
        throw OptionError(quoted(text) + " is not a refresh count of " + std::to_string(min) + " or more");
    return std::int64_t(*value);
}

// Catches "--wav=", where the value is present but empty. The path is not opened or checked here.
std::string pathValue(const std::string& text) {
    if (text.empty()) throw OptionError("the file name is empty");
    return text;
}

// "N:FILE": a refresh and a path.
RefreshFile refreshFile(const std::string& text) {
    // Splits at the first colon, so the path may hold more of them: "5:a:b.png" is refresh 5 and
    // the file "a:b.png".
    auto colon = text.find(':');
    if (colon == std::string::npos) throw OptionError(quoted(text) + " is not N:FILE");
    std::string number = text.substr(0, colon);
    auto refresh = parseDecimal(number, std::uint64_t(std::numeric_limits<std::int64_t>::max()));
    // Names both the bad part and the whole value. An empty number, as in ":x.png", ends here too,
    // while refresh 0 is accepted.
    if (!refresh) throw OptionError(quoted(number) + " in " + quoted(text) + " is not a refresh number");
    std::string path = text.substr(colon + 1);
    if (path.empty()) throw OptionError(quoted(text) + " has no file name after the ':'");
    return {std::int64_t(*refresh), path};
}

// Returns the value when it equals one of the choices exactly, upper and lower case being
// different. `what` completes the message: "--opl foo" ends in "'foo' is not an OPL emulator
// (expected nuked, dosbox, mame)".
template <class... Choices>
std::string oneOf(const std::string& value, const char* what, Choices... choices) {
    for (std::string_view c : {std::string_view(choices)...})
        if (value == c) return value;
    std::string list;
    for (std::string_view c : {std::string_view(choices)...}) list += (list.empty() ? "" : ", ") + std::string(c);
    throw OptionError(quoted(value) + " is not " + what + " (expected " + list + ")");
}

// The order here is the order of the help. An empty second field marks an option without a value,
// whose function ignores its string. Most functions overwrite what was there, so the last use of
// an option wins; --screenshot and --state add to a list instead. The functions capture nothing,
// which lets them be stored as plain function pointers.
constexpr OptionSpec OPTIONS[] = {
    {"--headless", "", "run without a window, sound device or real time",
     [](Options& o, const std::string&) { o.headless = true; }},
    {"--refreshes", "N", "run refreshes 0..N-1 only, then end",
     [](Options& o, const std::string& v) { o.refreshes = refreshNumber(v, 1); }},
    {"--seed", "N", "seed the random generator with N (0..4294967295)",
     [](Options& o, const std::string& v) {
         // Stored before it is tested, so a bad seed clears the field. That does no harm: the
         // throw abandons the copy parseOptions() is working on. --clock does the same.
         o.seed = parseSeed(v);
         if (!o.seed) throw OptionError(quoted(v) + " is not a number 0..4294967295");
     }},
    {"--clock", "HH:MM:SS[.cc]", "time of day at refresh 0 (headless: 12:00:00.00)",
     [](Options& o, const std::string& v) {
         o.clockHundredths = parseClock(v);
         if (!o.clockHundredths) throw OptionError(quoted(v) + " is not a time of day HH:MM:SS or HH:MM:SS.cc");
     }},
    {"--input", "FILE", "take the keys from an input script",
     [](Options& o, const std::string& v) { o.inputPath = pathValue(v); }},
    {"--record", "FILE", "record the keys of this run as an input script",
     [](Options& o, const std::string& v) { o.recordPath = pathValue(v); }},
    {"--screenshot", "N:FILE", "write the screen of refresh N as a PNG; repeatable",
     [](Options& o, const std::string& v) { o.screenshots.push_back(refreshFile(v)); }},
    {"--trace", "FILE", "write the state of every refresh as JSON lines",
     [](Options& o, const std::string& v) { o.tracePath = pathValue(v); }},
    {"--state", "N:FILE", "write the whole state of refresh N; repeatable",
     [](Options& o, const std::string& v) { o.states.push_back(refreshFile(v)); }},
    {"--autoplay", "", "let the game play itself (instead of the keys)",
     [](Options& o, const std::string&) { o.autoplay = true; }},
    {"--check", "", "check the state after every tick (fails: status 3)",
     [](Options& o, const std::string&) { o.check = true; }},
    {"--scale", "N", "window scale 1..16 (default: largest that fits)",
     [](Options& o, const std::string& v) {
         // The limit of 16 makes parseDecimal() return nothing for "17", so zero is the one number
         // left to refuse. The cast to int cannot lose anything.
         auto scale = parseDecimal(v, 16);
         if (!scale || *scale < 1) throw OptionError(quoted(v) + " is not a scale 1..16");
         o.sdl.scale = int(*scale);
     }},
    {"--fullscreen", "", "fill the screen", [](Options& o, const std::string&) { o.sdl.fullscreen = true; }},
    {"--no-aspect", "", "square pixels instead of the 4:3 picture",
     [](Options& o, const std::string&) { o.sdl.aspect = false; }},
    {"--vsync", "", "pace the picture by the display's vertical sync",
     [](Options& o, const std::string&) { o.sdl.vsync = true; }},
    {"--keys", "original|arrows", "arrows: Left, Right and Space also steer and fire",
     [](Options& o, const std::string& v) { o.sdl.arrowKeys = oneOf(v, "a key set", "original", "arrows") == "arrows"; }},
    {"--grab", "", "keep the keyboard in the window", [](Options& o, const std::string&) { o.sdl.grab = true; }},
    {"--no-focus-pause", "", "go on running when the window loses the focus",
     [](Options& o, const std::string&) { o.sdl.focusPause = false; }},
    {"--opl", "nuked|dosbox|mame", "the FM synthesizer emulator (default: nuked)",
     [](Options& o, const std::string& v) { o.sound.opl = oneOf(v, "an OPL emulator", "nuked", "dosbox", "mame"); }},
    {"--wav", "FILE", "write the sound as a WAV file",
     [](Options& o, const std::string& v) { o.sound.wavPath = pathValue(v); }},
    {"--dro", "FILE", "write the FM register writes as a DRO file",
     [](Options& o, const std::string& v) { o.sound.droPath = pathValue(v); }},
    {"--opl-log", "FILE", "write the FM register writes as text",
     [](Options& o, const std::string& v) { o.sound.oplLogPath = pathValue(v); }},
    {"--video", "FILE", "write a video with its sound: .mp4, .mkv or .webm",
     [](Options& o, const std::string& v) { o.video.path = pathValue(v); }},
    {"--video-codec", "CODEC", "h264, vp9 or ffv1 (lossless, in .mkv)",
     [](Options& o, const std::string& v) { o.video.codec = oneOf(v, "a video codec", "h264", "ffv1", "vp9"); }},
    {"--video-scale", "N", "video picture 320N x 240N, N 1..8 (default 4)",
     [](Options& o, const std::string& v) {
         // The limit and the message follow VIDEO_MAX_SCALE, but the help line above spells the
         // range out and has to be changed by hand with it.
         auto scale = parseDecimal(v, VIDEO_MAX_SCALE);
         if (!scale || *scale < 1) throw OptionError(quoted(v) + " is not a scale 1.." + std::to_string(VIDEO_MAX_SCALE));
         o.video.scale = int(*scale);
     }},
    {"--no-sound", "", "play no sound (captures still work)",
     [](Options& o, const std::string&) { o.sound.noSound = true; }},
    {"--volume", "0..100", "loudness of the sound played, in percent",
     [](Options& o, const std::string& v) {
         // Zero is a valid volume, so there is no lower test as there is for the scales.
         auto volume = parseDecimal(v, 100);
         if (!volume) throw OptionError(quoted(v) + " is not a volume 0..100");
         o.sound.volume = int(*volume);
     }},
    {"--verbose", "", "report the sound and the window's pacing at exit", [](Options& o, const std::string&) {
         // One switch for two parts: the sound and the window each have their own flag.
         o.sound.verbose = true;
         o.sdl.verbose = true;
     }},
    {"--config", "FILE", "read the settings from FILE instead",
     [](Options& o, const std::string& v) { o.configPath = pathValue(v); }},
    {"--no-config", "", "read no settings file", [](Options& o, const std::string&) { o.noConfig = true; }},
    {"--set", "KEY=VALUE", "one setting as in the file, e.g. bind.fire=z",
     [](Options& o, const std::string& v) { applySetting(o, v); }},
    {"--write-config", "", "write the settings in force to the file, exit",
     [](Options& o, const std::string&) { o.writeConfig = true; }},
    {"--render-icon", "SIZE:FILE", "draw the icon as a SIZE x SIZE PNG, exit",
     [](Options& o, const std::string& v) {
         // Split at the first colon like N:FILE, but with a size that has limits at both ends. The
         // request is stored after the size and the path have both passed.
         auto colon = v.find(':');
         if (colon == std::string::npos) throw OptionError(quoted(v) + " is not SIZE:FILE");
         auto size = parseDecimal(v.substr(0, colon), ICON_MAX_SIZE);
         if (!size || *size < std::uint64_t(ICON_MIN_SIZE))
             throw OptionError(quoted(v.substr(0, colon)) + " is not an icon size " + std::to_string(ICON_MIN_SIZE) +
                               ".." + std::to_string(ICON_MAX_SIZE));
         std::string path = v.substr(colon + 1);
         if (path.empty()) throw OptionError(quoted(v) + " has no file name after the ':'");
         o.renderIcon = IconRequest{int(*size), path};
     }},
    {"--man-page", "", "print the manual page (roff) and exit",
     [](Options& o, const std::string&) { o.manPage = true; }},
    {"--bash-completion", "", "print the bash completion script and exit",
     [](Options& o, const std::string&) { o.bashCompletion = true; }},
    {"--help", "", "show this help and exit", [](Options& o, const std::string&) { o.help = true; }},
    {"--version", "", "show the version and exit", [](Options& o, const std::string&) { o.version = true; }},
};

// Matches the full name, so shortened options are unknown. The pointer leads into the constant
// table and stays valid for the whole run.
const OptionSpec* findOption(std::string_view name) {
    for (const auto& option : OPTIONS)
        if (option.name == name) return &option;
    return nullptr;
}

}  // namespace

std::span<const OptionSpec> optionTable() { return OPTIONS; }

// Goes through the arguments from left to right on top of `start`, so values already in it hold
// until an option overrides them. The work is done on a local value; when something is thrown, no
// half-filled result reaches the caller.
Options parseOptions(std::span<const std::string> args, Options start) {
    Options options = std::move(start);
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // An option needs two hyphens and at least one character more, so "--" alone is refused
        // like any stray word.
        if (arg.size() < 3 || arg.compare(0, 2, "--") != 0) throw OptionError("unexpected argument " + quoted(arg));
        std::string name = arg;
        std::optional<std::string> value;
        // Splits at the first "=", which keeps later ones in the value: "--set=bind.fire=z" gives
        // the name --set and the value "bind.fire=z".
        if (auto eq = arg.find('='); eq != std::string::npos) {
            name = arg.substr(0, eq);
            value = arg.substr(eq + 1);
        }
        const OptionSpec* option = findOption(name);
        if (!option) throw OptionError("unknown option " + quoted(name));
        if (option->argument.empty()) {
            // Tests that a value is present, not that it has text, so "--check=" is an error as
            // well.
            if (value) throw OptionError(name + " takes no value");
        } else if (!value) {
            if (i + 1 == args.size())
                throw OptionError(name + " needs a value (" + std::string(option->argument) + ")");
            // Takes the next argument whatever it looks like and steps over it: in "--wav --check"
            // the file is named "--check" and no check is switched on.
            value = args[++i];
        }
        try {
            option->apply(options, value.value_or(std::string{}));
        } catch (const OptionError& e) {
            // Puts the option in front of the reason: "--scale 17" gives "--scale: '17' is not a
            // scale 1..16". Errors from applySetting() get "--set: " in the same way.
            throw OptionError(name + ": " + e.what());
        }
        // The request for a text ends the parsing, so what follows is not looked at: "--help
        // --nonsense" still shows the help. A mistake before it has already thrown.
        if (options.help || options.version || options.manPage || options.bashCompletion) break;
    }
    return options;
}

std::string usageText() {
    std::string text =
        "Usage: retrace [options]\n"
        "A fixed shooter for a 320x200 screen: Ctrl moves left, Alt moves right,\n"
        "right Shift fires, Escape ends. Without --headless it runs in a window.\n"
        "\n"
        "Options:\n";
    // The column where the help texts start. The hand-written script lines further down are
    // indented to the same width.
    constexpr std::size_t COLUMN = 30;
    for (const auto& option : OPTIONS) {
        std::string left = "  " + std::string(option.name);
        if (!option.argument.empty()) left += " " + std::string(option.argument);
        // A left part of 29 characters or more moves its help to the next line; shorter ones are
        // padded, which leaves at least two blanks. "  --clock HH:MM:SS[.cc]" has 23 characters
        // and gets 7.
        if (left.size() + 1 >= COLUMN) left += "\n" + std::string(COLUMN, ' ');
        else left.resize(COLUMN, ' ');
        text += left + std::string(option.help) + "\n";
    }
    // Not taken from the table. The script lines and exit codes are also described in manpage.cpp,
    // so both need the same change.
    text +=
        "\n"
        "Input scripts (--input, --record) hold one event per line; # starts a comment:\n"
        "  seed N                      the random seed (unless --seed is given)\n"
        "  clock HH:MM:SS[.cc]         time of day at refresh 0 (unless --clock is given)\n"
        "  R hold [rshift lshift ctrl alt | BYTE]\n"
        "                              from refresh R on, these shift-type keys are held\n"
        "  R type KEY                  at refresh R, KEY is typed: a character, or esc,\n"
        "                              enter, backspace, tab, space, up, down, left,\n"
        "                              right, home, end, pgup, pgdn, ins, del, f1..f10\n"
        "  R end                       from refresh R on, the run is ending\n"
        "\n"
        "Settings (window, sound, keys) come from ~/.config/retrace/retrace.conf\n"
        "($XDG_CONFIG_HOME/retrace/retrace.conf) or the --config file; the command\n"
        "line overrides them. A headless run reads only a --config file.\n"
        "\n"
        "A headless run needs --refreshes N or a script that types esc (or ends the run).\n"
        "Exit status: 0 after a normal end, 1 when no window can be opened,\n"
        "2 for a bad command line, script or file, 3 when a --check fails,\n"
        "255 after a fatal error of the game.\n";
    return text;
}

std::string versionText() { return std::string("retrace ") + RETRACE_VERSION + "\n"; }

}  // namespace retrace
