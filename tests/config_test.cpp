// The settings file: its syntax, its errors and warnings, what it sets, the
// order of file and command line, and --write-config.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "cli/config.hpp"
#include "cli/options.hpp"
#include "support/app_run.hpp"

namespace retrace {
namespace {

using test::readFile;
using test::runRetraceBinary;
using test::TempDir;
using test::writeFile;

struct Applied {
    Options options;
    std::vector<std::string> warnings;
};

Applied apply(const std::string& text) {
    Applied a;
    applyConfigText(text, "my.conf", a.options, [&a](const std::string& w) { a.warnings.push_back(w); });
    return a;
}

std::string errorOf(const std::string& text) {
    try {
        apply(text);
    } catch (const ConfigError& e) {
        return e.what();
    }
    return "(no error)";
}

TEST(ConfigFile, EveryKeyReachesItsSetting) {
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
    const Options& o = a.options;
    EXPECT_TRUE(a.warnings.empty());
    EXPECT_EQ(o.sdl.scale, 3);
    EXPECT_TRUE(o.sdl.fullscreen);
    EXPECT_FALSE(o.sdl.aspect);
    EXPECT_TRUE(o.sdl.vsync);
    EXPECT_TRUE(o.sdl.arrowKeys);
    EXPECT_TRUE(o.sdl.grab);
    EXPECT_FALSE(o.sdl.focusPause);
    EXPECT_FALSE(o.sdl.gamepads);
    EXPECT_EQ(o.sound.opl, "dosbox");
    EXPECT_TRUE(o.sound.noSound);
    EXPECT_EQ(o.sound.volume, 40);
    ASSERT_TRUE(o.bindLeft && o.bindRight && o.bindFire);
    EXPECT_EQ(bindingListText(*o.bindLeft), "A, Keypad 4, pad:dpleft");
    EXPECT_EQ(bindingListText(*o.bindRight), "D");
    EXPECT_TRUE(o.bindFire->empty());  // only right Shift fires
    // A list set replaces its default; the others keep theirs.
    Bindings b = bindingsInForce(o);
    EXPECT_EQ(b.left, *o.bindLeft);
    EXPECT_TRUE(b.fire.empty());
}

TEST(ConfigFile, WrittenSettingsReadBackTheSame) {
    Options changed;
    applySetting(changed, "scale=5");
    applySetting(changed, "keys=arrows");
    applySetting(changed, "bind.fire=comma, hash, Right Ctrl, pad:righttrigger, pad:lefty+");
    applySetting(changed, "volume=0");
    applySetting(changed, "opl=mame");
    for (const Options& original : {Options{}, changed}) {
        const std::string text = configText(original);
        Applied back = apply(text);
        EXPECT_TRUE(back.warnings.empty());
        EXPECT_EQ(configText(back.options), text);
        EXPECT_EQ(bindingsInForce(back.options), bindingsInForce(original));
        // Every key is written, each under its comment.
        for (const ConfigKey& key : configKeys())
            EXPECT_NE(text.find("\n" + std::string(key.name) + " = "), std::string::npos) << key.name;
    }
    // The defaults spell out what moves and fires, so a player sees what to edit.
    EXPECT_NE(configText(Options{}).find("bind.fire = pad:a, pad:b\n"), std::string::npos);
    EXPECT_NE(configText(changed).find("bind.left = Left, pad:dpleft, pad:leftx-\n"), std::string::npos);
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
        {"opl = adlib\n", "my.conf:1: opl: 'adlib' is not one of nuked, dosbox, mame"},
        {"volume = 101\n", "my.conf:1: volume: '101' is not a volume 0..100"},
        {"volume = -1\n", "my.conf:1: volume: '-1' is not a volume 0..100"},
        {"bind.fire = Space, Bogus Key\n", "my.conf:1: bind.fire: 'Bogus Key' is not a key name or a pad: control"},
        {"bind.left = a,,b\n", "my.conf:1: bind.left: an empty name in the list (the comma key is written comma)"},
        {"bind.left = pad:leftx\n", "my.conf:1: bind.left: 'pad:leftx' is not a key name or a pad: control"},
        {"\n\nfullscreen\n", "my.conf:3: 'fullscreen' is not a setting (key = value)"},
        {" = 3\n", "my.conf:1: no key before the '='"},
    };
    for (const Case& c : cases) EXPECT_EQ(errorOf(c.text), c.message) << c.text;
}

TEST(ConfigFile, UnknownKeysAreSkippedWithAWarning) {
    Applied a = apply("scale = 2\nwindow.title = x\n# a later version's key:\nshader = crt\nscale = 4\n");
    EXPECT_EQ(a.options.sdl.scale, 4);  // the last setting of a key counts
    ASSERT_EQ(a.warnings.size(), 2u);
    EXPECT_EQ(a.warnings[0], "my.conf:2: unknown key 'window.title' (line ignored)");
    EXPECT_EQ(a.warnings[1], "my.conf:4: unknown key 'shader' (line ignored)");
}

TEST(ConfigFile, SetOnTheCommandLineTakesTheSameKeys) {
    Options o = parseOptions(std::vector<std::string>{"--set", "fullscreen=yes", "--set=bind.right = e, pad:x"});
    EXPECT_TRUE(o.sdl.fullscreen);
    EXPECT_EQ(bindingListText(*o.bindRight), "E, pad:x");
    for (auto [arg, message] : {std::pair{"scale", "--set: 'scale' is not KEY=VALUE"},
                                std::pair{"nope=1", "--set: unknown key 'nope'"},
                                std::pair{"grab=2", "--set: grab: '2' is not yes or no"}}) {
        try {
            parseOptions(std::vector<std::string>{"--set", arg});
            ADD_FAILURE() << arg;
        } catch (const OptionError& e) {
            EXPECT_EQ(std::string(e.what()), message);
        }
    }
}

// The default file's place.
class DefaultPath : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* name : {"XDG_CONFIG_HOME", "HOME"})
            if (const char* v = std::getenv(name)) saved_.emplace_back(name, v);
    }
    void TearDown() override {
        unsetenv("XDG_CONFIG_HOME");
        unsetenv("HOME");
        for (auto& [name, value] : saved_) setenv(name.c_str(), value.c_str(), 1);
    }
    std::vector<std::pair<std::string, std::string>> saved_;
};

TEST_F(DefaultPath, FollowsXdgConfigHomeElseHome) {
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

// Through the binary, with a settings folder of the test's own.
class ConfigBinary : public ::testing::Test {
protected:
    std::vector<std::string> env() const { return {"XDG_CONFIG_HOME=" + dir.path().string()}; }
    std::string defaultFile() const { return dir.file("retrace/retrace.conf"); }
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
    EXPECT_EQ(again.status, 2);
    EXPECT_NE(again.err.find(defaultFile() + ": exists already"), std::string::npos) << again.err;
    EXPECT_EQ(readFile(defaultFile()), written);

    // Named with --config, the file is rewritten: its own settings under the command line's.
    auto rewrite = runRetraceBinary({"--config", defaultFile(), "--set", "vsync=yes", "--write-config"}, env());
    EXPECT_EQ(rewrite.status, 0) << rewrite.err;
    const std::string rewritten = readFile(defaultFile());
    EXPECT_NE(rewritten.find("\nscale = 2\n"), std::string::npos);
    EXPECT_NE(rewritten.find("\nvsync = yes\n"), std::string::npos);
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path() / "retrace"))
        left.push_back(entry.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{"retrace.conf"});  // no temporary file stays
}

TEST_F(ConfigBinary, CommandLineOverridesTheFile) {
    const std::string file = dir.file("mine.conf");
    writeFile(file, "scale = 4\nfullscreen = yes\nopl = dosbox\n");
    auto r = runRetraceBinary({"--scale", "2", "--config", file, "--opl=mame", "--write-config"}, env());
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string text = readFile(file);
    EXPECT_NE(text.find("\nscale = 2\n"), std::string::npos);
    EXPECT_NE(text.find("\nfullscreen = yes\n"), std::string::npos);
    EXPECT_NE(text.find("\nopl = mame\n"), std::string::npos);
}

TEST_F(ConfigBinary, BadFilesStopTheRunBeforeItStartsWithStatus2) {
    const std::string bad = dir.file("bad.conf");
    writeFile(bad, "# mine\nvolume = loud\n");
    auto r = runRetraceBinary({"--headless", "--refreshes", "1", "--config", bad}, env());
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, bad + ":2: volume: 'loud' is not a volume 0..100\n");

    auto missing = runRetraceBinary({"--headless", "--refreshes", "1", "--config", dir.file("none.conf")}, env());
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
    writeFile((std::filesystem::create_directories(dir.path() / "retrace"), defaultFile()), "volume = loud\n");
    auto headless = runRetraceBinary({"--headless", "--refreshes", "1"}, env());
    EXPECT_EQ(headless.status, 0) << headless.err;
    EXPECT_EQ(headless.err, "");
    // A window run reads it (and stops before opening a window).
    auto window = runRetraceBinary({"--refreshes", "1"}, env());
    EXPECT_EQ(window.status, 2);
    EXPECT_EQ(window.err, defaultFile() + ":1: volume: 'loud' is not a volume 0..100\n");
}

}  // namespace
}  // namespace retrace
