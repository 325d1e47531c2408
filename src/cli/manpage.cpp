// SPDX-License-Identifier: GPL-2.0-or-later
#include "cli/manpage.hpp"

#include <string_view>
#include <vector>

#include "cli/setting_table.hpp"
#include "failure/failure.hpp"

#ifndef RETRACE_VERSION
#define RETRACE_VERSION "unknown"
#endif

namespace retrace {

namespace {

// Text for roff: backslashes escaped, hyphens as minus signs (so that
// options can be copied), and no line starting with a control character.
std::string roff(std::string_view text) {
    // Each character is handled once, so the backslashes added here are not escaped again: "a-b"
    // becomes "a\-b". A dot or apostrophe opening a line gets "\&" in front, a character of no
    // width that stops roff from reading the line as a request. Pass plain text only; finished
    // roff would have its own backslashes escaped and printed.
    std::string out;
    bool lineStart = true;
    for (char c : text) {
        if (lineStart && (c == '.' || c == '\'')) out += "\\&";
        if (c == '\\') out += "\\e";
        else if (c == '-') out += "\\-";
        else out += c;
        lineStart = c == '\n';
    }
    return out;
}

// Paragraphs, one a line of `text`.
std::string paragraphs(std::string_view text) {
    std::string out;
    while (true) {
        const auto end = text.find('\n');
        out += roff(text.substr(0, end)) + "\n";
        if (end == std::string_view::npos) break;
        // The break goes between paragraphs only: DESCRIPTION has one newline and gives two
        // paragraphs with one .PP. A newline at the very end would add an empty paragraph, so the
        // texts here end without one.
        out += ".PP\n";
        text.remove_prefix(end + 1);
    }
    return out;
}

// Takes plain text and returns finished roff. The closing \fR goes back to roman rather than to
// the font before, so bold and italic can follow one another but not nest.
std::string bold(std::string_view text) { return "\\fB" + roff(text) + "\\fR"; }
std::string italic(std::string_view text) { return "\\fI" + roff(text) + "\\fR"; }

// A tagged paragraph: the tag on its own line, the text indented below.
std::string item(const std::string& tag, std::string_view text) { return ".TP\n" + tag + "\n" + roff(text) + "\n"; }

// Option arguments: words in upper case are placeholders, the rest literal.
std::string argumentText(std::string_view argument) {
    // Collects a word and writes it when some other character ends it. auto|1..16 gives bold auto,
    // a plain | and bold 1..16; KEY=VALUE gives two italic words around a plain =.
    std::string out;
    std::string word;
    auto flush = [&] {
        if (word.empty()) return;
        // A single character outside A to Z makes the word literal, so NAME is a placeholder but
        // .cc, 1..16 and rshift are not.
        bool placeholder = true;
        for (char c : word)
            if (!(c >= 'A' && c <= 'Z')) placeholder = false;
        out += placeholder ? italic(word) : bold(word);
        word.clear();
    };
    for (char c : argument) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-') {
            word += c;
        } else {
            flush();
            out += roff(std::string(1, c));
        }
    }
    // The last word may have no separator after it and would then be lost without this.
    flush();
    return out;
}

// Starts with a verb because manPageText prints the program's name in bold just before it, and the
// two read as one sentence.
constexpr std::string_view DESCRIPTION =
    "is a fixed shooter for a 320 x 200 screen with 256 colours. A formation of 55 aliens in 5 rows of 11 "
    "marches sideways one alien per tick, steps down when it reaches an edge and drops bombs; four shields "
    "stand between it and the player's cannon and are eaten away by every hit, and a mystery ship crosses "
    "the top now and then. Aliens score 10, 20 or 30 points by row, the ship 50 to 300, and one extra life "
    "comes at 1000 points. The game ends when the last of three lives is lost or the aliens reach the "
    "cannon's row. Between games the attract screen shows the last score and the high score, which starts "
    "from the best score kept between runs (and at 0 in a run that keeps none).\n"
    "The game ticks once per display refresh, 70.086 times a second, and plays its sound on an emulated "
    "OPL2 FM synthesizer. It runs in a window, or with --headless without one, on a virtual clock that "
    "makes every run with the same seed and input the same.";

struct Text {
    std::string_view tag, text;
};

// Written by hand, not drawn from the settings table, so a change to a key or a default binding
// has to be made here too and, where it names the key, in usageText.
constexpr Text KEYS[] = {
    {"Ctrl, Left", "move the cannon left"},
    {"Alt, Right", "move the cannon right"},
    {"right Shift, Space", "fire (release it between shots)"},
    {"any other key", "on the attract screen: start a game"},
    {"Escape",
     "end the program (on the attract screen, at the end of any tick, during any pause); in a "
     "window the first press holds the game and asks: a second within two seconds ends it, any other key "
     "goes on (confirm-quit = no: at once)"},
    {"=", "show or hide the frame-timing bar"},
    {"P, Pause",
     "freeze the game until pressed again (bind.pause); Escape then ends the program; losing the "
     "window's focus freezes it too (unless --no-focus-pause)"},
    {"F1", "show or hide the keys"},
    {"F7, F8", "the sound's volume down or up by 10 %"},
    {"Alt+Enter, F11", "switch between the window and fullscreen"},
    {"F9", "start or stop a video capture retrace-YYYYMMDD-HHMMSS.mp4 in the capture folder"},
    {"F12", "save a screenshot retrace-YYYYMMDD-HHMMSS.png in the capture folder"},
    {"Backspace (held)",
     "go back in time, one refresh per refresh shown, up to rewind-seconds back (bind.rewind); the game "
     "becomes assisted"},
    {"F5, F6", "save the state as quick.state in the states folder, load it again (bind.save-state, bind.load-state)"},
    {"1, 2, 4, 8", "watching a replay (--replay): play it at 1, 2, 4 or 8 times the speed (faster is silent)"},
    {"., comma", "watching a replay: pause and go one refresh on or back"},
    {"Page Down, Page Up, Home", "watching a replay: ten seconds on or back, or to its start"},
    {"a key of the game", "watching a replay: take it over and play on from there (an assisted game)"},
};

constexpr std::string_view KEYS_NOTE =
    "The Left and Right arrows and Space work beside Ctrl, Alt and right Shift unless --keys original is "
    "given. The desktop may take Alt for itself (Alt+Tab, Alt+Space for the window menu); --grab keeps the "
    "keyboard in the window while it has the focus, and a key whose release the desktop took is let go when "
    "the window gets the keyboard back. The keys of the port itself (P, F1, F5, F6, F7, F8, F9, F11, F12, "
    "Backspace, and the replay's while one is watched) never reach the game.";

// The movement and fire defaults repeat the pad: names that bindingNamesInForce returns, and have
// to change with them.
constexpr std::string_view GAMEPADS =
    "Gamepads known to SDL's game-controller interface can be plugged in and out while the game runs. "
    "By default the D-pad and the left stick (past a dead zone) move the cannon, A and B fire, Start types "
    "Space (it starts a game on the attract screen) and Back types Escape. The bind.left, bind.right and "
    "bind.fire settings choose the controls that move and fire. Gamepads are not read when --input or "
    "--autoplay gives the keys, or with gamepads = no.";

// The comma key needs a name because parseBindingNames splits at every comma, and the hash key
// because # starts a comment in the file.
constexpr std::string_view CONFIGURATION =
    "The settings file holds the window, sound and key choices, one key = value a line; # starts a comment "
    "and blank lines are ignored. The command line overrides the file, and --set KEY=VALUE sets any key for "
    "one run. A value that is wrong stops the program with FILE:LINE: and what is wrong (exit status 2); a "
    "key that is not known is reported the same way as a warning and its line is skipped, so that a file "
    "written by another version still works. --write-config writes the settings in force, each with a "
    "comment, to the default file (it never replaces one that exists) or to the file named with --config "
    "(which it does replace). Nothing of the game itself is kept in it.\n"
    "Key names are SDL's names, in any case: Left, Right, Up, Space, Return, a, z, Keypad 4, Right Ctrl, F5; "
    "comma and hash stand for the , and # keys. Gamepad controls are pad: and SDL's name: pad:a, pad:b, "
    "pad:x, pad:y, pad:back, pad:start, pad:leftshoulder, pad:rightshoulder, pad:dpup, pad:dpdown, "
    "pad:dpleft, pad:dpright, the triggers pad:lefttrigger and pad:righttrigger, and a stick pushed one way, "
    "pad:leftx-, pad:leftx+, pad:lefty-, pad:righty+ and so on. Bound keys work beside Ctrl, Alt and right "
    "Shift, which always do, and still type their own key as on the PC keyboard.";

constexpr std::string_view SCRIPTS =
    "An input script (--input, --record) holds one event per line; # starts a comment and blank lines are "
    "ignored. Refreshes must not decrease but after a rewind or a state load; the events of refresh N take "
    "effect before the game does any of its work. A recording begins with its header line, recording 1 "
    "program V seed S clock C high H assisted yes|no: the program that wrote it, what its run started from, "
    "the high score its game's HIGH started from (a replay starts HIGH from it; a script without a header "
    "starts at 0) and whether a rewind or a state load helped it.";

// Upper and lower case matter in these tags, as they go through argumentText: in "R type KEY" the
// R and KEY come out italic as placeholders, and type comes out bold as a word to write.
constexpr Text SCRIPT_LINES[] = {
    {"seed N", "the random seed (unless --seed is given)"},
    {"clock HH:MM:SS[.cc]", "the time of day at refresh 0 (unless --clock is given)"},
    {"R hold [rshift lshift ctrl alt | BYTE]",
     "from refresh R on, these shift-type keys are held (none: all "
     "released), or the raw shift-state byte 0..255"},
    {"R type KEY",
     "at refresh R, KEY is typed: one printable character, or esc, enter, backspace, tab, "
     "space, up, down, left, right, home, end, pgup, pgdn, ins, del, f1 to f10"},
    {"R end", "from refresh R on, the run is ending"},
    {"R rewind N",
     "back N refreshes: refresh R-N begins again as it began before, and the events after it name "
     "refreshes from there; what was played after it is gone from the trace and the recording"},
    {"R save-state NAME",
     "the state as refresh R begins is saved as NAME.state in $XDG_DATA_HOME/retrace/states (a NAME of "
     "letters, digits, -, _ and .)"},
    {"R load-state NAME",
     "NAME.state is loaded: its refresh begins, and the events after it name refreshes from there; a file "
     "that is not a whole state is refused with one message and the run goes on"},
    {"R assisted", "(a recording) from refresh R on its game was helped by a rewind or a state load"},
};

struct ExitStatus {
    int status;
    std::string_view text;
};
// The numbers come from named constants, so the page follows them if they change; the list in
// usageText is typed out and has to be kept in step by hand.
constexpr ExitStatus EXIT_STATUS[] = {
    {EXIT_NORMAL, "a normal end: Escape, --refreshes, the window closed, SIGINT, SIGTERM, SIGHUP or SIGQUIT"},
    {EXIT_FAILED, "no window could be opened, the display connection was lost (or an unexpected failure)"},
    {EXIT_USAGE, "a bad command line, input script, settings file or output file"},
    {EXIT_CHECK_FAILED, "a --check failed"},
    {EXIT_FATAL, "a fatal error of the game"},
};

}  // namespace

// Builds the page from top to bottom as one string. Each section has to end with a newline, as
// roff knows a request such as .SH or .TP only at the start of a line. The settings table is
// walked twice, by flag for OPTIONS and by key for CONFIGURATION, so a row with both appears in
// both.
std::string manPageText() {
    std::string t;
    t += ".\\\" Generated by retrace --man-page from its option table.\n";
    // Section 6 is the one for games. The empty quotes hold the place of the date; without them
    // the version would be taken for it.
    t += ".TH RETRACE 6 \"\" \"retrace " + roff(RETRACE_VERSION) + "\" \"Games\"\n";
    // The "name \- description" form is what whatis and apropos index, so the line has to keep it.
    t += ".SH NAME\nretrace \\- a fixed shooter for a 320x200 screen with FM sound\n";
    t += ".SH SYNOPSIS\n.B retrace\n[\\fIoptions\\fR]\n";
    t += ".SH DESCRIPTION\n.B retrace\n" + paragraphs(DESCRIPTION);
    t += ".SH KEYS\n";
    // item escapes its text but not its tag, so tags are passed as finished roff from bold, italic
    // or argumentText, and texts as plain strings.
    for (const Text& k : KEYS) t += item(bold(k.tag), k.text);
    // .PP leaves the indentation of the last tagged paragraph; without it the note would run on as
    // part of that entry.
    t += ".PP\n" + paragraphs(KEYS_NOTE);
    t += ".SH OPTIONS\n";
    t += roff("Options take their value as --name value or --name=value.") + "\n";
    for (const SettingSpec& option : settingTable()) {
        if (option.flag.empty()) continue;
        std::string tag = bold(option.flag);
        if (option.takesValue()) tag += " " + argumentText(option.values);
        t += item(tag, option.optionHelp());
    }
    // The short forms are added by hand because longForm turns them into the long ones before the
    // table is searched.
    t += item(bold("-h") + ", " + bold("-V"), "short for --help and --version");
    t += ".SH GAMEPADS\n" + paragraphs(GAMEPADS);
    t += ".SH CONFIGURATION\n" + paragraphs(CONFIGURATION);
    t += ".PP\nThe keys:\n";
    for (const SettingSpec& key : settingTable())
        if (!key.key.empty()) t += item(bold(key.key) + " = " + argumentText(key.values), key.help);
    t += ".SH INPUT SCRIPTS\n" + paragraphs(SCRIPTS);
    for (const Text& line : SCRIPT_LINES) t += item(argumentText(line.tag), line.text);
    t += ".SH FILES\n";
    t += item(italic("$XDG_CONFIG_HOME/retrace/retrace.conf"),
              "the settings file; ~/.config/retrace/retrace.conf when XDG_CONFIG_HOME is not set. A headless "
              "run reads no settings file unless --config names one.");
    t += item(italic("$XDG_STATE_HOME/retrace/high-score"),
              "the best score, kept between runs by a window played from the keyboard "
              "(~/.local/state/retrace/high-score when XDG_STATE_HOME is not set; keep-high-score = no keeps "
              "none). A damaged score (empty, zeros, a number cut or too large) is kept as high-score.bad and "
              "the best starts from 0; a file that is plainly something else (not a number, larger than a "
              "score) is left as it is and not written. Runs ending games at once keep the "
              "higher score (high-score.lock beside it, for a moment). Headless, --input and --autoplay runs "
              "keep a best score only in the file --high-score-file names. In a run that keeps one, the "
              "game's HIGH starts from it. A game helped by a rewind or a state load is not kept as the best.");
    t += item(italic("$XDG_STATE_HOME/retrace/high-score.game"),
              "the recording of the run up to the best game's end, beside the best score's file; retrace "
              "--verify replays it and tells its score.");
    t += item(italic("$XDG_DATA_HOME/retrace/states"),
              "saved states (NAME.state; ~/.local/share/retrace/states when XDG_DATA_HOME is not set): the "
              "recording of the game up to the state's refresh and a snapshot for a quick load; a state of "
              "another version of the program loads by re-running the recording.");
    t += item(italic("$XDG_PICTURES_DIR/retrace"),
              "the capture folder for F12's screenshots (capture-dir), as xdg-user-dir PICTURES names the "
              "pictures folder; ~/Pictures/retrace when there is none. It is made on first use.");
    t += ".SH ENVIRONMENT\n";
    t += item(bold("HOME"), "the home folder, when it is an absolute path (else the account's, with a warning)");
    t += item(bold("XDG_CONFIG_HOME"), "where the settings file is looked for");
    t += item(bold("XDG_STATE_HOME"), "where the best score is kept");
    t += item(bold("XDG_DATA_HOME"), "where saved states are kept");
    t += item(bold("SDL_VIDEODRIVER, SDL_AUDIODRIVER"),
              "the SDL drivers for the window and the sound; SDL_AUDIODRIVER=dummy plays without a sound "
              "device, silently (so does --no-sound)");
    t += ".SH EXIT STATUS\n";
    for (const ExitStatus& e : EXIT_STATUS) t += item(bold(std::to_string(e.status)), e.text);
    t += ".SH EXAMPLES\n";
    t += item(bold("retrace --scale 3 --keys original"),
              "play in a window three times the size, with Ctrl, Alt and right Shift only");
    t += item(bold("retrace --config my.conf --set bind.fire=z,pad:x --write-config"),
              "write the settings in force into my.conf");
    // At 70.086 refreshes a second, 700 take about 9.99 seconds. They count from 0, so the last
    // one, whose screen is saved, is 699.
    t += item(bold("retrace --headless --seed 1 --refreshes 700 --screenshot 699:shot.png"),
              "run ten seconds without a window and save the last screen");
    return t;
}

// Sorts the flags by the kind of argument they take and writes a bash function with case branches
// for them. A branch matches the word before the cursor, fills COMPREPLY or leaves it empty, and
// returns; when no branch matches, the function goes on to offer the flags themselves.
std::string bashCompletionText() {
    std::vector<std::string_view> all, fileArgs, dirArgs, freeArgs;
    std::vector<std::pair<std::string_view, std::string>> choices;
    for (const SettingSpec& option : settingTable()) {
        if (option.flag.empty()) continue;
        all.push_back(option.flag);
        if (!option.takesValue()) continue;
        const std::string_view arg = option.values;
        // The order decides. FILE has to match exactly, DIR may stand anywhere, and DIR is tried
        // before the bar, so an argument such as DIR|none would complete folders. A form like
        // N:FILE matches none of these and gets no suggestions.
        if (arg == "FILE") {
            fileArgs.push_back(option.flag);
        } else if (arg.find("DIR") != std::string_view::npos) {
            dirArgs.push_back(option.flag);
        } else if (arg.find('|') != std::string_view::npos) {
            // A copy, since the table's text stays as it is: on|off becomes "on off", as compgen
            // -W splits its list at blanks.
            std::string words(arg);
            for (char& c : words)
                if (c == '|') c = ' ';
            choices.emplace_back(option.flag, words);
        } else if (option.flag != "--set") {
            // These flags take a value that cannot be listed. --set is kept out, as it has a
            // branch of its own.
            freeArgs.push_back(option.flag);
        }
    }
    // A bar as separator makes a case pattern, a space makes a word list; no names give an empty
    // string.
    auto join = [](const std::vector<std::string_view>& names, std::string_view sep) {
        std::string out;
        for (auto n : names) out += (out.empty() ? "" : std::string(sep)) + std::string(n);
        return out;
    };
    // The = is part of each word, so completing bind.fire also types the sign that the value
    // follows.
    std::string keys;
    for (const SettingSpec& key : settingTable())
        if (!key.key.empty()) keys += (keys.empty() ? "" : " ") + std::string(key.key) + "=";

    std::string t;
    t += "# bash completion for retrace; generated by retrace --bash-completion.\n";
    t += "_retrace()\n{\n";
    t += "    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}\n";
    t += "    # --name=value: bash splits the word at the '='.\n";
    // For --scale=3 bash sees three words. With the cursor right after the =, cur is that sign and
    // is emptied, and prev is already the flag. On the 3, prev is the = and the flag is one word
    // further back; the COMP_CWORD test keeps that index from going below 0.
    t += "    if [[ $cur == = ]]; then\n        cur=\n    elif [[ $prev == = ]] && (( COMP_CWORD > 1 )); then\n";
    t += "        prev=${COMP_WORDS[COMP_CWORD-2]}\n    fi\n";
    t += "    COMPREPLY=()\n";
    t += "    case $prev in\n";
    // A branch is written only when it has flags: an empty pattern before the ) would be a syntax
    // error and break the whole script.
    if (!fileArgs.empty()) {
        t += "        " + join(fileArgs, "|") + ")\n";
        // Tells bash that the words are file names, so that it quotes them and marks folders with
        // a slash; the error from a bash without compopt is dropped.
        t += "            compopt -o filenames 2>/dev/null\n";
        t += "            COMPREPLY=($(compgen -f -- \"$cur\"))\n            return ;;\n";
    }
    if (!dirArgs.empty()) {
        t += "        " + join(dirArgs, "|") + ")\n";
        t += "            compopt -o filenames 2>/dev/null\n";
        t += "            COMPREPLY=($(compgen -d -- \"$cur\"))\n            return ;;\n";
    }
    for (const auto& [name, words] : choices) {
        t += "        " + std::string(name) + ")\n";
        // The words stand in single quotes, so the values of a choice in the table must not
        // contain one.
        t += "            COMPREPLY=($(compgen -W '" + words + "' -- \"$cur\"))\n            return ;;\n";
    }
    t += "        --set)\n";
    // No space is added after the completed key, so that the value can be typed straight after its
    // =.
    t += "            compopt -o nospace 2>/dev/null\n";
    t += "            COMPREPLY=($(compgen -W '" + keys + "' -- \"$cur\"))\n            return ;;\n";
    if (!freeArgs.empty()) {
        t += "        " + join(freeArgs, "|") + ")\n";
        // Returns with COMPREPLY empty, so nothing is offered; going on would suggest flags where
        // a value belongs.
        t += "            return ;;\n";
    }
    t += "    esac\n";
    // Reached when the word before the cursor is a switch without a value or no flag at all.
    t += "    COMPREPLY=($(compgen -W '" + join(all, " ") + "' -- \"$cur\"))\n";
    t += "}\n";
    t += "complete -F _retrace retrace\n";
    return t;
}

}  // namespace retrace
