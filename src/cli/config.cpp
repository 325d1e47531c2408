/*
 * Reads, checks and writes settings as "key = value" lines, driven by one constant table whose
 * rows can both apply a text to the caller's Options and give the present value back as text. A
 * file is read whole, cut into lines, and each line goes through the same routine as a single
 * KEY=VALUE setting, which finds the row and runs it. Errors gain their context on the way up: the
 * row names the value, the next level the key, the last one the path and line. Writing goes the
 * other way, from the table to a text and then to the disk.
 */
#include "cli/config.hpp"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "cli/numbers.hpp"
#include "cli/options.hpp"

namespace retrace {

namespace {

std::string inQuotes(std::string_view value) { return "'" + std::string(value) + "'"; }

// Carriage returns are cut as well, so a file with CRLF line ends reads the same: "50\r" becomes
// "50".
std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t' || text.front() == '\r'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
    return text;
}

// The match is exact and case-sensitive: "on" is taken, "On" throws.
bool yesNo(const std::string& value) {
    for (const char* yes : {"yes", "true", "on", "1"})
        if (value == yes) return true;
    for (const char* no : {"no", "false", "off", "0"})
        if (value == no) return false;
    throw OptionError(inQuotes(value) + " is not yes or no");
}

// Each of the accepted spellings comes back as one of these two, so a value read as "on" is
// written as "yes".
std::string yesNoText(bool value) { return value ? "yes" : "no"; }

// Returns the value when it is among the choices. The list for the message grows during the search
// and is complete exactly when nothing matched, which is the one case that uses it.
std::string oneOf(const std::string& value, std::initializer_list<std::string_view> choices) {
    std::string list;
    for (std::string_view c : choices) {
        if (value == c) return value;
        list += (list.empty() ? "" : ", ") + std::string(c);
    }
    throw OptionError(inQuotes(value) + " is not one of " + list);
}

// Turns the list parser's invalid_argument into an OptionError, the type that applySetting catches
// to put the key's name in front.
BindingList bindingList(const std::string& value) {
    try {
        return parseBindingList(value);
    } catch (const std::invalid_argument& e) {
        throw OptionError(e.what());
    }
}

// The list in force: the one set, else the default of the key set chosen.
BindingList boundList(const Options& o, const std::optional<BindingList>& set, BindingList Bindings::*member) {
    // A set but empty list counts as set and hides the defaults. The defaults are looked up at the
    // time of asking, so it does not matter whether "keys" comes before or after the bind.* lines;
    // `member` picks the left, right or fire list.
    if (set) return *set;
    return defaultBindings(o.sdl.arrowKeys).*member;
}

// Each row holds the name, the accepted values, the help, a function that applies a text and one
// that gives the present value as text. The two must agree: configText writes what the second
// returns, and the first has to accept it when the file is read again. The order of the rows is
// the order in the written file, and the values text is also tested by applySetting.
constexpr ConfigKey KEYS[] = {
    {"scale", "auto|1..16", "window scale; auto: the largest that fits the desktop",
     [](Options& o, const std::string& v) {
         if (v == "auto") {
             // Zero is the stored form of "auto"; the row's other function turns it back into that
             // word.
             o.sdl.scale = 0;
             return;
         }
         auto scale = parseDecimal(v, 16);
         // The lower bound needs its own test: a typed 0 would otherwise be stored and silently
         // mean "auto".
         if (!scale || *scale < 1) throw OptionError(inQuotes(v) + " is not a scale 1..16 or auto");
         o.sdl.scale = int(*scale);
     },
     [](const Options& o) { return o.sdl.scale > 0 ? std::to_string(o.sdl.scale) : std::string("auto"); }},
    {"fullscreen", "yes|no", "start in fullscreen (Alt+Enter or F11 switch)",
     [](Options& o, const std::string& v) { o.sdl.fullscreen = yesNo(v); },
     [](const Options& o) { return yesNoText(o.sdl.fullscreen); }},
    {"aspect", "yes|no", "the 4:3 picture of the monitor; no: square pixels",
     [](Options& o, const std::string& v) { o.sdl.aspect = yesNo(v); },
     [](const Options& o) { return yesNoText(o.sdl.aspect); }},
    {"vsync", "yes|no", "show the picture at the monitor's rate (the game keeps its 70.086 Hz)",
     [](Options& o, const std::string& v) { o.sdl.vsync = yesNo(v); },
     [](const Options& o) { return yesNoText(o.sdl.vsync); }},
    {"renderer", "auto|own|sdl", "draw the window with our own scaler or SDL's renderer; auto: SDL's on a GPU",
     [](Options& o, const std::string& v) {
         const std::string r = oneOf(v, {"auto", "own", "sdl"});
         // oneOf has already thrown for other words, so what is left over here can only be "auto".
         o.sdl.renderer = r == "own" ? SdlRenderer::Own : r == "sdl" ? SdlRenderer::Sdl : SdlRenderer::Auto;
     },
     [](const Options& o) {
         return std::string(o.sdl.renderer == SdlRenderer::Own ? "own" : o.sdl.renderer == SdlRenderer::Sdl ? "sdl" : "auto");
     }},
    {"keys", "original|arrows", "arrows: Left, Right and Space also steer and fire",
     [](Options& o, const std::string& v) { o.sdl.arrowKeys = oneOf(v, {"original", "arrows"}) == "arrows"; },
     [](const Options& o) { return std::string(o.sdl.arrowKeys ? "arrows" : "original"); }},
    {"grab", "yes|no", "keep the keyboard in the window while it has the focus",
     [](Options& o, const std::string& v) { o.sdl.grab = yesNo(v); },
     [](const Options& o) { return yesNoText(o.sdl.grab); }},
    {"focus-pause", "yes|no", "freeze the game while the window does not have the focus",
     [](Options& o, const std::string& v) { o.sdl.focusPause = yesNo(v); },
     [](const Options& o) { return yesNoText(o.sdl.focusPause); }},
    {"gamepads", "yes|no", "play with gamepads too",
     [](Options& o, const std::string& v) { o.sdl.gamepads = yesNo(v); },
     [](const Options& o) { return yesNoText(o.sdl.gamepads); }},
    {"bind.left", "KEY, ...", "keys and gamepad controls that move left, beside Ctrl",
     [](Options& o, const std::string& v) { o.bindLeft = bindingList(v); },
     [](const Options& o) { return bindingListText(boundList(o, o.bindLeft, &Bindings::left)); }},
    {"bind.right", "KEY, ...", "keys and gamepad controls that move right, beside Alt",
     [](Options& o, const std::string& v) { o.bindRight = bindingList(v); },
     [](const Options& o) { return bindingListText(boundList(o, o.bindRight, &Bindings::right)); }},
    {"bind.fire", "KEY, ...", "keys and gamepad controls that fire, beside right Shift",
     [](Options& o, const std::string& v) { o.bindFire = bindingList(v); },
     [](const Options& o) { return bindingListText(boundList(o, o.bindFire, &Bindings::fire)); }},
    {"opl", "nuked|dosbox|mame", "the FM synthesizer emulator",
     [](Options& o, const std::string& v) { o.sound.opl = oneOf(v, {"nuked", "dosbox", "mame"}); },
     [](const Options& o) { return o.sound.opl; }},
    {"sound", "yes|no", "play the sound; no: no audio device (captures still work)",
     [](Options& o, const std::string& v) { o.sound.noSound = !yesNo(v); },
     [](const Options& o) { return yesNoText(!o.sound.noSound); }},
    {"volume", "0..100", "loudness of the sound played, in percent (captures keep the full level)",
     [](Options& o, const std::string& v) {
         auto volume = parseDecimal(v, 100);
         // This tests for a missing result, not for zero: 0 is a valid volume.
         if (!volume) throw OptionError(inQuotes(v) + " is not a volume 0..100");
         o.sound.volume = int(*volume);
     },
     [](const Options& o) { return std::to_string(o.sound.volume); }},
};

std::string systemReason(int error) { return std::strerror(error); }

}  // namespace

// The span looks into the constant table, so it stays valid for the whole run.
std::span<const ConfigKey> configKeys() { return KEYS; }

// Each list is settled by itself: setting bind.left alone leaves right and fire at the defaults of
// the chosen key set.
Bindings bindingsInForce(const Options& options) {
    return {boundList(options, options.bindLeft, &Bindings::left),
            boundList(options, options.bindRight, &Bindings::right),
            boundList(options, options.bindFire, &Bindings::fire)};
}

// Exact, case-sensitive match; the pointer leads into the constant table and is never owned by the
// caller. Null means that there is no such key.
const ConfigKey* findConfigKey(std::string_view name) {
    for (const auto& key : KEYS)
        if (key.name == name) return &key;
    return nullptr;
}

// Applies one KEY=VALUE, from a line of the file or from elsewhere. Every failure is an
// OptionError, and those that concern a known key begin with its name.
void applySetting(Options& options, const std::string& setting) {
    // The first '=' separates, so a value may itself contain one; blanks around both parts are
    // dropped.
    const auto eq = setting.find('=');
    if (eq == std::string::npos) throw OptionError(inQuotes(setting) + " is not KEY=VALUE");
    const std::string name(trimmed(std::string_view(setting).substr(0, eq)));
    const std::string value(trimmed(std::string_view(setting).substr(eq + 1)));
    const ConfigKey* key = findConfigKey(name);
    if (!key) throw OptionError("unknown key " + inQuotes(name));
    // An empty value is let through only for rows whose values text contains "KEY", which are the
    // bind.* rows; there the list parser decides about it. Rewording that text in the table, or
    // using "KEY" in another row, changes what is accepted here.
    if (value.empty() && key->values.find("KEY") == std::string_view::npos)
        throw OptionError(name + " needs a value (" + std::string(key->values) + ")");
    try {
        key->apply(options, value);
    } catch (const OptionError& e) {
        throw OptionError(name + ": " + e.what());
    }
}

// Tries XDG_CONFIG_HOME, then HOME, then the account's entry in the user database; gives nothing
// when none of them yields a directory. The file itself is not looked for.
std::optional<std::string> defaultConfigPath() {
    std::filesystem::path base;
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    // Only an absolute path counts; an unset, empty or relative one falls through to the home
    // directory.
    if (xdg && *xdg == '/') {
        base = xdg;
    } else {
        const char* home = std::getenv("HOME");
        std::string homeDir = home && *home ? home : "";
        if (homeDir.empty()) {
            // No HOME: the account's home directory.
            std::vector<char> buffer(16384);
            passwd entry{};
            passwd* found = nullptr;
            // getpwuid_r also returns 0 when there is no entry, so `found` has to be checked too.
            // The directory's text lies in `buffer` and is copied into homeDir before the buffer
            // goes away.
            if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir)
                homeDir = found->pw_dir;
        }
        if (homeDir.empty()) return std::nullopt;
        base = std::filesystem::path(homeDir) / ".config";
    }
    return (base / "retrace" / "retrace.conf").string();
}

// Lines take effect as they are read: a later line for the same key overrides an earlier one, and
// when a line throws, those before it have already changed `options`.
void applyConfigText(std::string_view text, const std::string& path, Options& options,
                     const std::function<void(const std::string&)>& warn) {
    int lineNumber = 0;
    while (!text.empty()) {
        // Counted before blank and comment lines are skipped, so the number in a message matches
        // what an editor shows.
        ++lineNumber;
        const auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // Moves past the line break; a last line without one uses up the text, which ends the
        // loop.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        // A '#' starts a comment anywhere in the line, even inside a value, which is why the key
        // of that character has to be written as "hash".
        if (auto hash = line.find('#'); hash != std::string_view::npos) line = line.substr(0, hash);
        line = trimmed(line);
        if (line.empty()) continue;
        const std::string where = path + ":" + std::to_string(lineNumber) + ": ";
        const auto eq = line.find('=');
        if (eq == std::string_view::npos)
            throw ConfigError(where + inQuotes(line) + " is not a setting (key = value)");
        const std::string name(trimmed(line.substr(0, eq)));
        if (name.empty()) throw ConfigError(where + "no key before the '='");
        // Looked up here first because applySetting would throw for an unknown key, while in a
        // file it costs only a warning. `warn` may be empty, and the line is then skipped
        // silently.
        if (!findConfigKey(name)) {
            if (warn) warn(where + "unknown key " + inQuotes(name) + " (line ignored)");
            continue;
        }
        try {
            applySetting(options, std::string(line));
        } catch (const OptionError& e) {
            // The finished message reads like "retrace.conf:3: vsync: 'maybe' is not yes or no".
            throw ConfigError(where + e.what());
        }
    }
}

void applyConfigFile(const std::string& path, Options& options,
                     const std::function<void(const std::string&)>& warn) {
    std::error_code ec;
    // Opening a directory for reading can succeed on Linux and fail only at the first read, so it
    // is refused by name. With the error code overload a missing path does not throw here; the
    // open below reports it.
    if (std::filesystem::is_directory(path, ec)) throw ConfigError(path + ": is a directory, not a settings file");
    std::ifstream in(path, std::ios::binary);
    if (!in) throw ConfigError(path + ": " + systemReason(errno));
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad()) throw ConfigError(path + ": cannot be read");
    applyConfigText(text.str(), path, options, warn);
}

// Every key is written with its value in force, defaults included. Read back, the bind.* lines
// therefore count as set lists, and a later change of "keys" no longer alters them.
std::string configText(const Options& options) {
    std::string text =
        "# retrace settings: window, sound and keys. One \"key = value\" a line;\n"
        "# \"#\" starts a comment. The command line overrides these (--set KEY=VALUE\n"
        "# sets any of them for one run); unknown keys are skipped with a warning.\n"
        "# Key names are SDL's (Left, Right, Space, a, Keypad 4, Right Ctrl; comma\n"
        "# and hash for \",\" and \"#\"); gamepad controls are pad:a, pad:b, pad:x,\n"
        "# pad:y, pad:dpleft, pad:dpright, pad:leftshoulder, pad:rightshoulder,\n"
        "# pad:leftx-, pad:leftx+ (the left stick), pad:lefttrigger, pad:righttrigger.\n"
        "# Ctrl, Alt and right Shift always move and fire as well.\n";
    for (const auto& key : KEYS) {
        // The help goes on a comment line, which the reader drops.
        text += "\n# " + std::string(key.help) + " (" + std::string(key.values) + ")\n";
        text += std::string(key.name) + " = " + key.current(options) + "\n";
    }
    return text;
}

// Without `replace` the file must not exist yet; with it, a complete new file takes the place of
// the old one. Missing parent directories are made in both cases.
void writeConfigFile(const std::string& path, const Options& options, bool replace) {
    namespace fs = std::filesystem;
    const fs::path target(path);
    std::error_code ec;
    // A bare file name has no parent part, and there is then no directory to make.
    if (target.has_parent_path()) {
        fs::create_directories(target.parent_path(), ec);
        if (ec) throw ConfigError(target.parent_path().string() + ": " + ec.message());
    }
    const std::string text = configText(options);
    // Writes the whole text and syncs it, returning false with errno set on failure. A write may
    // take only part: if 60 of 100 bytes went out, the next round offers the 40 from offset 60.
    auto writeAll = [&text](int fd) {
        std::size_t done = 0;
        while (done < text.size()) {
            const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
            if (n < 0) {
                // Interrupted by a signal before anything was written: simply tried again.
                if (errno == EINTR) continue;
                return false;
            }
            done += std::size_t(n);
        }
        // EINVAL means that the target, such as a pipe, cannot be synced; that does not count as a
        // failed write.
        return ::fsync(fd) == 0 || errno == EINVAL;
    };
    if (!replace) {
        // Created here or not at all: a file that exists is never touched.
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0) {
            if (errno == EEXIST)
                throw ConfigError(path + ": exists already; edit it, remove it first, or rewrite it with --config " +
                                  path + " --write-config");
            throw ConfigError(path + ": " + systemReason(errno));
        }
        const bool written = writeAll(fd);
        // Kept at once, because the close below may overwrite errno.
        const int error = errno;
        if (::close(fd) != 0 || !written) {
            // The exclusive open made this file, so removing the incomplete one cannot lose an
            // earlier file.
            fs::remove(target, ec);
            throw ConfigError(path + ": " + systemReason(written ? errno : error));
        }
        return;
    }
    // The new file beside the old one, swapped in when it is complete.
    std::string temporary = path + ".XXXXXX";
    // mkstemp replaces the X's in the string with the name it chose, so `temporary` is the real
    // path from here on. It creates the file readable by its owner alone, hence the change of mode
    // that follows.
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0) throw ConfigError(path + ": " + systemReason(errno));
    ::fchmod(fd, 0644);
    const bool written = writeAll(fd);
    const int error = errno;
    if (::close(fd) != 0 || !written) {
        // Settled before the removal, which may change errno: the close's error if the writing
        // went well, else the one saved from the writing.
        const int reason = written ? errno : error;
        fs::remove(temporary, ec);
        throw ConfigError(path + ": " + systemReason(reason));
    }
    // The rename swaps the file in one step, which needs both names on the same file system; the
    // shared directory sees to that. If it fails, the old file is still in place and only the
    // temporary one is removed.
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        const int reason = errno;
        fs::remove(temporary, ec);
        throw ConfigError(path + ": " + systemReason(reason));
    }
}

}  // namespace retrace
