// SPDX-License-Identifier: GPL-2.0-or-later
// The settings file: its syntax, its errors and warnings, what it sets, the
// order of file and command line, and --write-config.
#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "app/key_names.hpp"
#include "cli/command_line.hpp"
#include "cli/settings_file.hpp"
#include "failure/failure.hpp"
#include "support/app_run.hpp"

namespace retrace {
namespace {

using test::readFile;
using test::runRetraceBinary;
using test::TempDir;
using test::writeFile;

// What one settings text gives: default options with the text laid over them, and the warnings in
// the order they were reported.
struct Applied {
    Settings options;
    std::vector<std::string> warnings;
};

const SdlBindingNames names;

// Runs a text as if it were a file called my.conf, the name that the expected messages below begin
// with. A Refusal passes through to the caller, so a test that calls this directly fails if its
// text is refused.
Applied apply(const std::string& text) {
    Applied a;
    // The target writes through to a.options, so it has to be set up on the object that is
    // returned.
    SettingTarget target{a.options, names};
    applySettingsText(text, "my.conf", target, [&a](const std::string& w) { a.warnings.push_back(w); });
    return a;
}

void applySetting(Settings& settings, const std::string& setting) {
    SettingTarget target{settings, names};
    // The qualified name looks in retrace itself first and so finds the function that takes a
    // target. This wrapper shares its name but sits in the unnamed namespace.
    retrace::applySetting(target, setting);
}

// Gives the message a text is refused with. A text that is accepted gives "(no error)", which
// matches no expected message, so a missing refusal shows up as a plain mismatch.
std::string errorOf(const std::string& text) {
    try {
        apply(text);
    } catch (const Refusal& e) {
        // Said as it is: it begins with the file and line.
        EXPECT_EQ(e.form(), MessageForm::AsIs);
        return e.what();
    }
    return "(no error)";
}

TEST(ConfigFile, EveryKeyReachesItsSetting) {
    // The text varies the syntax along with the keys: a CRLF line end, leading blanks, no blanks
    // around '=', a comment after a value, and yes/no, on/off, true and 0 as switches.
    Applied a = apply(
        "# a comment line\n"
        "\n"
        "scale = 3\r\n"
        "  fullscreen=yes   # the rest of a line is a comment too\n"
        "aspect = no\n"
        "vsync = on\n"
        "keys = arrows\n"
        "grab = true\n"
        "focus-pause = off\n"
        "gamepads = 0\n"
        "bind.left = a, Keypad 4, pad:dpleft\n"
        "bind.right = d\n"
        "bind.fire =\n"
        "opl = dosbox\n"
        "sound = no\n"
        "volume = 40\n");
    const Settings& o = a.options;
    EXPECT_TRUE(a.warnings.empty());
    EXPECT_EQ(o.window.scale, 3);
    EXPECT_TRUE(o.window.fullscreen);
    EXPECT_FALSE(o.window.aspect);
    EXPECT_TRUE(o.window.vsync);
    EXPECT_EQ(o.bindings.keys, KeySet::Arrows);
    EXPECT_TRUE(o.window.grab);
    EXPECT_FALSE(o.window.focusPause);
    EXPECT_FALSE(o.window.gamepads);
    EXPECT_EQ(o.sound.opl, OplEmulator::Dosbox);
    EXPECT_FALSE(o.sound.device);
    EXPECT_EQ(o.sound.volume, 40);
    // Names are stored in their proper spelling, so 'a' becomes "A"; the pad: entry stays as
    // written.
    EXPECT_EQ(o.bindings.left, (std::vector<std::string>{"A", "Keypad 4", "pad:dpleft"}));
    EXPECT_EQ(o.bindings.right, (std::vector<std::string>{"D"}));
    EXPECT_EQ(o.bindings.fire, std::vector<std::string>{});  // only right Shift fires
    // A list set replaces its default; the others keep theirs.
    Bindings b = bindingsOf(o.bindings);
    EXPECT_EQ(b.left, bindingListOf("A, Keypad 4, pad:dpleft"));
    // An empty value is a valid list of no names for a binding, while "scale =" is refused in the
    // test of wrong lines below.
    EXPECT_TRUE(b.fire.empty());
}

TEST(ConfigFile, WrittenSettingsReadBackTheSame) {
    Settings changed;
    applySetting(changed, "scale=5");
    applySetting(changed, "keys=arrows");
    // The comma and hash keys are written as words because the characters themselves separate
    // names and start a comment.
    applySetting(changed, "bind.fire=comma, hash, Right Ctrl, pad:righttrigger, pad:lefty+");
    applySetting(changed, "volume=0");
    applySetting(changed, "opl=mame");
    // The untouched defaults and a changed set both make the round trip, since either could lose
    // something the other does not show.
    for (const Settings& original : {Settings{}, changed}) {
        const std::string text = settingsText(original);
        // Reading starts from the defaults again, so a changed value that was not written would
        // come back as its default.
        Applied back = apply(text);
        EXPECT_TRUE(back.warnings.empty());
        // Comparing texts cannot show a setting that is left out of both. The loop over the
        // setting table covers that by looking for each key.
        EXPECT_EQ(settingsText(back.options), text);
        EXPECT_EQ(bindingsOf(back.options.bindings), bindingsOf(original.bindings));
        // Every key is written, each under its comment.
        for (const SettingSpec& key : settingTable()) {
            // An entry without a key has no line in the file; searching for it would look for a
            // line that begins with " = ".
            if (key.key.empty()) continue;
            // The newline in front ties the key to the start of a line, so a longer key that ends
            // in the same letters does not match. It also means that no key may stand on the very
            // first line of the text.
            EXPECT_NE(text.find("\n" + std::string(key.key) + " = "), std::string::npos) << key.key;
        }
    }
    // The defaults spell out what moves and fires, so a player sees what to edit.
    EXPECT_NE(settingsText(Settings{}).find("bind.fire = Space, pad:a, pad:b\n"), std::string::npos);
    EXPECT_NE(settingsText(Settings{}).find("bind.pause = P, Pause\n"), std::string::npos);
    // The changed settings choose the arrows key set but never set bind.left, so the names written
    // here are the ones in effect and not a list the user gave.
    EXPECT_NE(settingsText(changed).find("bind.left = Left, pad:dpleft, pad:leftx-\n"), std::string::npos);
}

TEST(ConfigFile, WrongLinesNameTheFileTheLineAndTheFault) {
    struct Case {
        const char* text;
        const char* message;
    };
    const Case cases[] = {
        {"scale = 3\nscale = 17\n", "my.conf:2: scale: '17' is not a scale 1..16 or auto"},
        {"scale = 0\n", "my.conf:1: scale: '0' is not a scale 1..16 or auto"},
        {"scale =\n", "my.conf:1: scale needs a value (auto|1..16)"},
        {"fullscreen = maybe\n", "my.conf:1: fullscreen: 'maybe' is not yes or no"},
        {"keys = wasd\n", "my.conf:1: keys: 'wasd' is not one of original, arrows"},
        {"\xEF\xBB\xBFvolume = 7x\n", "my.conf:1: volume: '7x' is not a volume 0..100"},
        {"opl = adlib\n", "my.conf:1: opl: 'adlib' is not one of own, nuked, dosbox, mame"},
        {"volume = 101\n", "my.conf:1: volume: '101' is too large for a volume 0..100"},
        {"volume = -1\n", "my.conf:1: volume: '-1' is not a volume 0..100"},
        {"bind.fire = Space, Bogus Key\n",
         "my.conf:1: bind.fire: 'Bogus Key' is not a key name or a pad: control; retrace --list-keys shows the names"},
        {"bind.left = a,,b\n", "my.conf:1: bind.left: an empty name in the list (the comma key is written comma)"},
        {"bind.left = pad:leftx\n",
         "my.conf:1: bind.left: 'pad:leftx' is not a key name or a pad: control (gamepad controls are written pad:a, "
         "pad:dpleft, pad:leftx-); retrace --list-keys shows the names"},
        {"\n\nfullscreen\n", "my.conf:3: 'fullscreen' is not a setting (key = value)"},
        {" = 3\n", "my.conf:1: no key before the '='"},
    };
    for (const Case& c : cases) EXPECT_EQ(errorOf(c.text), c.message) << c.text;
}

TEST(ConfigFile, UnknownKeysAreSkippedWithAWarning) {
    // Known and unknown keys alternate, so this also shows that an unknown key does not stop the
    // lines after it from being applied.
    Applied a = apply("scale = 2\nwindow.title = x\n# a later version's key:\nshader = crt\nscale = 4\nvolme = 3\n");
    EXPECT_EQ(a.options.window.scale, 4);  // the last setting of a key counts
    // This has to be an ASSERT, because the lines below index the three warnings.
    ASSERT_EQ(a.warnings.size(), 3u);
    EXPECT_EQ(a.warnings[0], "my.conf:2: unknown key 'window.title' (line ignored)");
    EXPECT_EQ(a.warnings[1], "my.conf:4: unknown key 'shader' (line ignored)");
    // Only the near miss gets a suggestion: volme is one letter short of volume, while shader and
    // window.title are named without one.
    EXPECT_EQ(a.warnings[2], "my.conf:6: unknown key 'volme' (line ignored; did you mean volume?)");
}

TEST(ConfigFile, SetOnTheCommandLineTakesTheSameKeys) {
    // Both spellings are taken, with the setting as the next argument or after "--set=". In the
    // second, the '=' after --set is not the one that divides key from value, and the blanks
    // around the latter are dropped.
    Settings o =
        parseCommandLine(std::vector<std::string>{"--set", "fullscreen=yes", "--set=bind.right = e, pad:x"}, names);
    EXPECT_TRUE(o.window.fullscreen);
    EXPECT_EQ(o.bindings.right, (std::vector<std::string>{"E", "pad:x"}));
    // An unknown key is an error here, though a file only warns about it. The refusals have the
    // Usage form and begin with --set, where those of a file begin with its name and line.
    for (auto [arg, message] :
         {std::pair{"scale", "--set: 'scale' is not KEY=VALUE"}, std::pair{"nope=1", "--set: unknown key 'nope'"},
          std::pair{"grab=2", "--set: grab: '2' is not yes or no"}}) {
        try {
            parseCommandLine(std::vector<std::string>{"--set", arg}, names);
            ADD_FAILURE() << arg;
        } catch (const Refusal& e) {
            // Both sides are C strings, so one is made a std::string to compare the characters and
            // not the addresses.
            EXPECT_EQ(std::string(e.what()), message);
            EXPECT_EQ(e.form(), MessageForm::Usage);
        }
    }
}

// The default file's place.
class DefaultPath : public ::testing::Test {
protected:
    // Copies the values, since the pointer from getenv may not outlive a later setenv. A variable
    // that is not set gets no entry, and TearDown relies on that.
    void SetUp() override {
        for (const char* name : {"XDG_CONFIG_HOME", "HOME"})
            if (const char* v = std::getenv(name)) saved_.emplace_back(name, v);
    }
    void TearDown() override {
        // Both are removed first, so a variable that was missing before the test is missing again
        // and does not keep the test's value.
        unsetenv("XDG_CONFIG_HOME");
        unsetenv("HOME");
        for (auto& [name, value] : saved_) setenv(name.c_str(), value.c_str(), 1);
    }
    std::vector<std::pair<std::string, std::string>> saved_;
};

TEST_F(DefaultPath, FollowsXdgConfigHomeElseHome) {
    // HOME is set too, so the first check shows that XDG_CONFIG_HOME goes before it. Only the path
    // under HOME gets the .config folder.
    setenv("HOME", "/home/player", 1);
    setenv("XDG_CONFIG_HOME", "/xdg", 1);
    EXPECT_EQ(defaultConfigPath(), "/xdg/retrace/retrace.conf");
    // An empty or relative XDG_CONFIG_HOME is not a place.
    for (const char* ignored : {"", "relative/dir"}) {
        setenv("XDG_CONFIG_HOME", ignored, 1);
        EXPECT_EQ(defaultConfigPath(), "/home/player/.config/retrace/retrace.conf");
    }
    unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(defaultConfigPath(), "/home/player/.config/retrace/retrace.conf");
}

// A relative HOME is not a place either: the account's home folder is used,
// and that is said once in a run.
TEST_F(DefaultPath, ARelativeHomeIsSaidToBeIgnoredOnce) {
    // With XDG_CONFIG_HOME set, HOME would not decide the path.
    unsetenv("XDG_CONFIG_HOME");
    setenv("HOME", "rel/home", 1);
    const passwd* account = getpwuid(getuid());
    ASSERT_TRUE(account && account->pw_dir && account->pw_dir[0] == '/');
    // Copied because getpwuid returns storage that a later call may overwrite.
    const std::string home = account->pw_dir;
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(defaultConfigPath(), home + "/.config/retrace/retrace.conf");
    // The second call must give the same path without a second warning; the captured text is
    // compared whole, so a repeat would fail.
    EXPECT_EQ(defaultConfigPath(), home + "/.config/retrace/retrace.conf");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "retrace: warning: HOME is 'rel/home', not an absolute path; it is not used, and the account's home "
              "folder " +
                  home + " is used instead\n");
}

// Through the binary, with a settings folder of the test's own.
class ConfigBinary : public ::testing::Test {
protected:
    // Points the binary at the test's own folder, so the settings of whoever runs the tests are
    // neither read nor written.
    std::vector<std::string> env() const { return {"XDG_CONFIG_HOME=" + dir.path().string()}; }
    std::string defaultFile() const { return dir.file("retrace/retrace.conf"); }
    // Each test gets a new fixture object and so an empty folder; the retrace folder inside it
    // does not exist until something creates it.
    TempDir dir;
};

TEST_F(ConfigBinary, WriteConfigCreatesTheDefaultFileOnceAndNeverReplacesIt) {
    auto first = runRetraceBinary({"--scale", "2", "--write-config"}, env());
    EXPECT_EQ(first.status, 0) << first.err;
    EXPECT_EQ(first.out, "retrace: settings written to " + defaultFile() + "\n");
    const std::string written = readFile(defaultFile());
    EXPECT_NE(written.find("\nscale = 2\n"), std::string::npos);

    // The file is read back, and the command line goes over it.
    auto again = runRetraceBinary({"--set", "vsync=yes", "--write-config"}, env());
    // Without --config an existing file is refused, and the content check below confirms that not
    // even the vsync setting went in.
    EXPECT_EQ(again.status, 2);
    EXPECT_NE(again.err.find(defaultFile() + ": exists already"), std::string::npos) << again.err;
    EXPECT_EQ(readFile(defaultFile()), written);

    // Named with --config, the file is rewritten: its own settings under the command line's.
    auto rewrite = runRetraceBinary({"--config", defaultFile(), "--set", "vsync=yes", "--write-config"}, env());
    EXPECT_EQ(rewrite.status, 0) << rewrite.err;
    const std::string rewritten = readFile(defaultFile());
    // This command line gives only vsync, so scale = 2 can only have come from the file.
    EXPECT_NE(rewritten.find("\nscale = 2\n"), std::string::npos);
    EXPECT_NE(rewritten.find("\nvsync = yes\n"), std::string::npos);
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path() / "retrace"))
        left.push_back(entry.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{"retrace.conf"});  // no temporary file stays
}

// Rewritten with --config, a file keeps what the player wrote: comments,
// blank lines, the order of its lines and keys this version does not know;
// through a symlink the link's target is rewritten, with its mode, and the
// link stays a link.
TEST_F(ConfigBinary, RewritingKeepsCommentsUnknownKeysTheModeAndTheLink) {
    const std::string target = dir.file("real.conf"), link = dir.file("link.conf");
    writeFile(target, "# my keys\nbind.fire = z   # the z key\n\nshader = crt\nscale=3\n");
    // An owner-only mode differs from what a new file gets under a usual umask, so a rewrite that
    // lost the mode would show.
    std::filesystem::permissions(target, std::filesystem::perms(0600));
    std::filesystem::create_symlink(target, link);
    auto r = runRetraceBinary({"--config", link, "--scale", "2", "--set", "bind.fire=x, Up", "--write-config"}, env());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, dir.file("link.conf") + ":4: unknown key 'shader' (line ignored)\n");
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ((std::filesystem::status(target).permissions() & std::filesystem::perms::all),
              std::filesystem::perms(0600));
    const std::string text = readFile(target);
    // rfind at position 0 tests for a prefix. Only the values change: "scale=3" becomes "scale=2"
    // without gaining blanks, and the comment after bind.fire stays.
    EXPECT_EQ(text.rfind("# my keys\nbind.fire = X, Up   # the z key\n\nshader = crt\nscale=2\n", 0), 0u) << text;
    EXPECT_NE(text.find("\nvolume = 100\n"), std::string::npos) << text;  // the keys it lacked, added
    // Read back, it gives what was written.
    auto again = runRetraceBinary({"--config", link, "--write-config"}, env());
    ASSERT_EQ(again.status, 0) << again.err;
    // Writing again without changes must leave the text identical, so the keys added the first
    // time are not added twice.
    EXPECT_EQ(readFile(target), text);
}

TEST_F(ConfigBinary, CommandLineOverridesTheFile) {
    const std::string file = dir.file("mine.conf");
    writeFile(file, "scale = 4\nfullscreen = yes\nopl = dosbox\n");
    // --scale stands before --config and still wins, so the order of the arguments does not decide
    // between file and command line.
    auto r = runRetraceBinary({"--scale", "2", "--config", file, "--opl=mame", "--write-config"}, env());
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string text = readFile(file);
    // The file's own lines keep their place; the keys it lacked follow.
    EXPECT_EQ(text.rfind("scale = 2\nfullscreen = yes\nopl = mame\n", 0), 0u) << text;
    EXPECT_NE(text.find("\n# the 4:3 picture of the monitor; no: square pixels (yes|no)\naspect = yes\n"),
              std::string::npos)
        << text;
}

TEST_F(ConfigBinary, BadFilesStopTheRunBeforeItStartsWithStatus2) {
    const std::string bad = dir.file("bad.conf");
    writeFile(bad, "# mine\nvolume = loud\n");
    // One headless refresh lets the run end by itself, should the file be accepted after all.
    auto r = runRetraceBinary({"--headless", "--refreshes", "1", "--config", bad}, env());
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, bad + ":2: volume: 'loud' is not a volume 0..100\n");

    auto missing = runRetraceBinary({"--headless", "--refreshes", "1", "--config", dir.file("none.conf")}, env());
    // A file named with --config has to exist; its absence is an error and does not fall back to
    // the defaults.
    EXPECT_EQ(missing.status, 2);
    EXPECT_EQ(missing.err, dir.file("none.conf") + ": No such file or directory\n");

    auto both = runRetraceBinary({"--config", bad, "--no-config"}, env());
    EXPECT_EQ(both.status, 2);

    // An unknown key only warns: the run goes on.
    const std::string newer = dir.file("newer.conf");
    writeFile(newer, "scale = 2\ncrt-shader = on\n");
    auto warned = runRetraceBinary({"--headless", "--refreshes", "1", "--config", newer}, env());
    EXPECT_EQ(warned.status, 0);
    EXPECT_EQ(warned.err, newer + ":2: unknown key 'crt-shader' (line ignored)\n");
}

TEST_F(ConfigBinary, HeadlessRunsReadNoDefaultFile) {
    // The comma operator creates the folder before writeFile is called and then passes on the
    // path; without the folder the file could not be made.
    writeFile((std::filesystem::create_directories(dir.path() / "retrace"), defaultFile()), "volume = loud\n");
    auto headless = runRetraceBinary({"--headless", "--refreshes", "1"}, env());
    // The value "loud" would stop any run that read the file, so status 0 and an empty stderr show
    // that it was not read.
    EXPECT_EQ(headless.status, 0) << headless.err;
    EXPECT_EQ(headless.err, "");
    // A window run reads it (and stops before opening a window).
    auto window = runRetraceBinary({"--refreshes", "1"}, env());
    EXPECT_EQ(window.status, 2);
    EXPECT_EQ(window.err, defaultFile() + ":1: volume: 'loud' is not a volume 0..100\n");
}

}  // namespace
}  // namespace retrace
