// SPDX-License-Identifier: GPL-2.0-or-later
#include "cli/command_line.hpp"

#include "cli/quoting.hpp"
#include "cli/setting_table.hpp"
#include "failure/failure.hpp"

#ifndef RETRACE_VERSION
#define RETRACE_VERSION "unknown"
#endif

namespace retrace {

namespace {

// The parser relies on this not returning: after refusing an unknown option it uses the option
// pointer without another test.
[[noreturn]] void refuse(const std::string& what) { throw Refusal(what, MessageForm::Usage); }

// -h and -V, the short forms people try first.
std::string_view longForm(std::string_view arg) {
    if (arg == "-h") return "--help";
    if (arg == "-V") return "--version";
    return arg;
}

}  // namespace

// Each argument is split into name and value, looked up in the table, applied to the settings,
// noted in `given` and then checked for a task that ends the parse. Options are applied as they
// come, so a later one works on what `start` and the earlier ones left.
Settings parseCommandLine(std::span<const std::string> args, const BindingNames& names, Settings start,
                          std::vector<GivenSetting>* given) {
    Settings settings = std::move(start);
    SettingTarget target{settings, names};
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string arg(longForm(args[i]));
        // The length test refuses a bare "--"; a word without the two hyphens is refused too, as
        // there are no positional arguments.
        if (arg.size() < 3 || arg.compare(0, 2, "--") != 0) refuse("unexpected argument " + quoted(arg));
        std::string name = arg;
        std::optional<std::string> value;
        // Only the first = splits, so --set=bind.fire=z gives the name --set and the value
        // bind.fire=z.
        if (auto eq = arg.find('='); eq != std::string::npos) {
            name = arg.substr(0, eq);
            value = arg.substr(eq + 1);
        }
        const SettingSpec* option = findFlag(name);
        if (!option) {
            const std::string_view near = nearestFlag(name);
            refuse("unknown option " + quoted(name) +
                   (near.empty() ? "" : "; did you mean " + std::string(near) + "?"));
        }
        if (!option->takesValue()) {
            if (value) refuse(name + " takes no value");
        } else if (!value) {
            // The next argument is taken whatever it looks like, even if it starts with --. The
            // test keeps the index inside args, and the increment stops the loop from reading the
            // value again as an option.
            if (i + 1 == args.size()) refuse(name + " needs a value (" + std::string(option->values) + ")");
            value = args[++i];
        }
        try {
            option->apply(target, option->takesValue() ? *value : std::string(option->flagValue));
        } catch (const Refusal& e) {
            // The reason is passed on with the option's name in front and in the usage form.
            refuse(name + ": " + e.what());
        }
        if (given) {
            // --set is noted under the row of the key it sets, not its own, so that
            // settingsWithoutEffect judges that key's scope. "bind.fire = z" is cut at the = and
            // trimmed to bind.fire; a key that findKey does not find is not noted.
            const SettingSpec* key = nullptr;
            if (name == "--set") {
                std::string_view k = std::string_view(*value).substr(0, value->find('='));
                while (!k.empty() && (k.front() == ' ' || k.front() == '\t')) k.remove_prefix(1);
                while (!k.empty() && (k.back() == ' ' || k.back() == '\t')) k.remove_suffix(1);
                key = findKey(k);
            }
            if (key) given->push_back({key, "--set " + std::string(key->key)});
            else if (name != "--set") given->push_back({option, name});
        }
        const Task task = settings.task;
        // After a task other than these three the remaining arguments are not even checked, so
        // --help followed by a misspelt option still shows the help. The three read on, so
        // --write-config --config my.conf works in that order.
        if (task != Task::Run && task != Task::RenderIcon && task != Task::WriteConfig) break;
    }
    return settings;
}

// Works from the finished settings, so it makes no difference whether --headless came before or
// after the option it disables. The first matching case wins, which gives at most one warning per
// entry; an option noted twice is warned of twice.
std::vector<std::string> settingsWithoutEffect(const Settings& settings, const std::vector<GivenSetting>& given) {
    std::vector<std::string> warnings;
    auto warn = [&warnings](const GivenSetting& g, const char* why) {
        warnings.push_back("warning: " + g.as + " has no effect " + why);
    };
    const bool run = settings.task == Task::Run, video = settings.video.path.has_value();
    for (const GivenSetting& g : given) {
        const SettingSpec& row = *g.row;
        // A row with a key is left out because its value goes into the written file, and so has an
        // effect.
        if (settings.task == Task::WriteConfig && row.scope == SettingScope::Run && row.key.empty())
            warn(g, "with --write-config (it writes the settings and exits)");
        else if (run && settings.headless && row.scope == SettingScope::Window)
            warn(g, "with --headless (there is no window)");
        else if (run && !video && row.flag == "--video-codec")
            warn(g, "without --video (a video F9 starts is an .mp4 in h264)");
        else if (run && !video && settings.headless && row.flag == "--video-scale")
            warn(g, "without --video (there is no window to start one with F9)");
    }
    return warnings;
}

std::string usageText() {
    std::string text =
        "Usage: retrace [options]\n"
        "A fixed shooter for a 320x200 screen: Ctrl or Left moves left, Alt or Right\n"
        "moves right, right Shift or Space fires (--keys original: not the arrows and\n"
        "Space), Escape ends. Without --headless it runs in a window, where the first\n"
        "Escape holds the game and asks for a second, P or Pause pauses, F1 shows the\n"
        "keys, F7/F8 change the volume, F11 switches to fullscreen, F9 records a video\n"
        "and F12 saves a screenshot.\n"
        "\n"
        "Options (--name value or --name=value):\n";
    constexpr std::size_t COLUMN = 30;
    for (const auto& option : settingTable()) {
        // A row without a flag is set by its key, in the file or with --set, so it has no place
        // among the options.
        if (option.flag.empty()) continue;
        std::string left = "  " + std::string(option.flag);
        if (option.takesValue()) left += " " + std::string(option.values);
        // At least two spaces separate the columns: 28 characters are padded to 30, while 29 push
        // the help to a new line indented by 30.
        if (left.size() + 1 >= COLUMN) left += "\n" + std::string(COLUMN, ' ');
        else left.resize(COLUMN, ' ');
        text += left + std::string(option.optionHelp()) + "\n";
    }
    text +=
        "  -h, -V                      short for --help, --version\n"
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

// The first literal is made a std::string because two string literals cannot be joined with +.
std::string versionText() { return std::string("retrace ") + RETRACE_VERSION + "\n"; }

}  // namespace retrace
