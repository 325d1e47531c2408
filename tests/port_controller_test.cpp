// SPDX-License-Identifier: GPL-2.0-or-later
// The port's own behaviour, as the window and the page both have it, fed
// events and a time value: Escape asks before it quits and holds the game
// while it asks, the pause, the focus, the key help and its timers, the
// messages and the volume; and the key table both hosts read the keys by.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "port/controller.hpp"
#include "port/key_table.hpp"
#include "port/shift_latch.hpp"

namespace retrace {
namespace {

using namespace std::chrono_literals;

// A controller with hooks that note what they were asked.
class Controller : public ::testing::Test {
protected:
    // Builds a new controller from `options`, which comes by value, so the bindings set here never
    // reach the caller's copy. With `everyHook` false just `quit` and `frozen` are set. `said` is
    // not cleared, so a test that calls this twice clears it in between.
    void make(PortOptions options = {}, bool everyHook = true) {
        options.left = {"Left", "pad:dpleft"};
        options.right = {"Right"};
        options.fire = {"Space"};
        // A test can give pause keys of its own; the other bindings are overwritten whatever it
        // passes.
        if (options.pause.empty()) options.pause = {"P", "Pause"};
        PortHooks hooks;
        hooks.quit = [this] { said.push_back("quit"); };
        // One entry per call, so a test that expects a single "frozen" also proves that a second
        // reason to stand still does not call the hook again.
        hooks.frozen = [this](bool frozen) { said.push_back(frozen ? "frozen" : "goes on"); };
        if (everyHook) {
            hooks.fullscreen = [this] { said.push_back("fullscreen"); };
            // Flips the flag that the `recording` hook reports, so the REC panel can follow the
            // recording without a real recorder behind it.
            hooks.video = [this] {
                recording = !recording;
                said.push_back("video");
            };
            hooks.recording = [this] { return recording; };
            hooks.screenshot = [this] {
                said.push_back("screenshot");
                return std::string("Screenshot saved: ~/a.png");
            };
            // Volume 0 is answered with false, which the controller takes as having no sound
            // device. That gives a test both message texts from one hook.
            hooks.volume = [this](int v) {
                said.push_back("volume " + std::to_string(v));
                return v > 0;
            };
            hooks.travel.rewind = [this](bool held) { said.push_back(held ? "rewind held" : "rewind let go"); };
            hooks.travel.saveState = [this] { said.push_back("save"); };
            hooks.travel.loadState = [this] { said.push_back("load"); };
        }
        // `emplace` destroys the controller of an earlier `make` first, so pauses, messages and
        // timers start afresh, counted from `now`.
        port.emplace(options, hooks, now);
    }
    // A key pressed (not held) at `t`; whether the game has it.
    bool press(PortKey key, Nanos t) {
        // The clock moves to the time of the press, so `now + 1s` in a following call means one
        // second after this key, not after the start of the test.
        now = t;
        return port->keyDown(key, false, t);
    }
    // Reads the panel as it is at `t` without moving `now`, so a test can look ahead along a fade
    // and still press its next key at the earlier time.
    std::string text(PanelSlot slot, Nanos t) { return port->panels(t)[slot].text; }
    int opacity(PanelSlot slot, Nanos t) { return port->panels(t)[slot].opacity; }

    // The time the tests count from. `make` hands it to the controller, and after that `press` is
    // what moves it on.
    Nanos now = 1000s;
    std::optional<PortController> port;
    std::vector<std::string> said;
    bool recording = false;
};

// The limit itself still counts: a second Escape exactly 2 s after the first quits. The game is
// let go before the quit, so the log reads "frozen", "goes on", "quit".
TEST_F(Controller, TheFirstEscapeHoldsTheGameAndAsksASecondWithinTwoSecondsQuits) {
    make();
    const Nanos t = now;
    EXPECT_FALSE(press(PortKey::Escape, t));
    EXPECT_TRUE(port->frozen()) << "the game runs on behind the question";
    EXPECT_EQ(text(PANEL_STATE, t), PortController::QUIT_QUESTION);
    // The second argument marks a repeat from a held key. Were it taken for a new press, holding
    // Escape for 100 ms would already answer the question and quit.
    EXPECT_FALSE(port->keyDown(PortKey::Escape, true, t + 100ms)) << "held, it asks once";
    EXPECT_EQ(said, (std::vector<std::string>{"frozen"}));
    EXPECT_FALSE(press(PortKey::Escape, t + 2s));
    EXPECT_EQ(said, (std::vector<std::string>{"frozen", "goes on", "quit"}));
    EXPECT_FALSE(port->frozen());
    EXPECT_EQ(text(PANEL_STATE, t + 2s), "");
}

// One millisecond past the limit turns the second Escape into a new question, and the two seconds
// start again from there: the press at 3 s comes 999 ms after the one at 2001 ms, so it quits.
TEST_F(Controller, AnEscapeTooLateAsksAgainAndAnyOtherKeyGoesOnAndIsNotTyped) {
    make();
    const Nanos t = now;
    press(PortKey::Escape, t);
    press(PortKey::Escape, t + 2001ms);  // too late: asks again, still frozen
    EXPECT_TRUE(port->frozen());
    // Asking again does not freeze again: the game was still held from the first question, so the
    // hook is not called a second time.
    EXPECT_EQ(said, (std::vector<std::string>{"frozen"}));
    press(PortKey::Escape, t + 3s);  // within two seconds of that one
    EXPECT_EQ(said.back(), "quit");

    // `None` is a key without a meaning for the port. The other three have one, and none of them
    // may act on it here: no pause, no screenshot, no key help.
    for (PortKey other : {PortKey::None, PortKey::Pause, PortKey::Screenshot, PortKey::Help}) {
        said.clear();
        // Ten seconds after the last key, so this Escape is a first one again and opens a new
        // question for each key tried.
        press(PortKey::Escape, now + 10s);
        EXPECT_FALSE(press(other, now + 1s)) << "the key that goes on is not the game's";
        EXPECT_EQ(said, (std::vector<std::string>{"frozen", "goes on"})) << int(other) << ": it only goes on";
        EXPECT_FALSE(port->frozen());
        EXPECT_EQ(text(PANEL_HELP, now), "") << "F1 went on without showing the keys";
    }
    EXPECT_TRUE(press(PortKey::None, now + 1s)) << "the next key is the game's again";
}

TEST_F(Controller, DuringThePauseEscapeQuitsAtOnceAndWithoutConfirmQuitTheFirstDoes) {
    struct Case {
        const char* name;
        bool confirmQuit;
        bool pauseFirst;
        std::vector<std::string> said;
    };
    const Case cases[] = {
        {"the pause has asked", true, true, {"frozen", "goes on", "quit"}},
        {"confirm-quit = no", false, false, {"quit"}},
    };
    // In the pause case `said` gets "frozen" from Pause, nothing from the typed key, then "goes
    // on" and "quit" from a single Escape. Without `confirmQuit` the game is never held, so "quit"
    // stands alone.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        said.clear();
        PortOptions options;
        options.confirmQuit = c.confirmQuit;
        make(options);
        if (c.pauseFirst) {
            EXPECT_FALSE(press(PortKey::Pause, now));
            EXPECT_EQ(text(PANEL_STATE, now), "Paused \u2014 P or Pause to go on, Esc to quit");
            // A typed key neither reaches the game nor ends the pause; had it ended it, the Escape
            // below would ask its question instead of quitting.
            EXPECT_FALSE(press(PortKey::None, now)) << "a key typed during the pause";
        }
        press(PortKey::Escape, now + 1s);
        EXPECT_EQ(said, c.said);
    }
    // With a script giving the keys Escape is the script's, and no key is the game's.
    PortOptions scripted;
    // A script takes the keyboard over: Escape calls no hook, and even an ordinary key is reported
    // as not for the game.
    scripted.scripted = true;
    said.clear();
    make(scripted);
    press(PortKey::Escape, now);
    EXPECT_TRUE(said.empty());
    EXPECT_FALSE(press(PortKey::None, now));
}

// The reasons to stand still (focus, a hidden page, the pause) add up to one frozen state. The
// hook hears when the first begins and when the last is gone, not each one.
TEST_F(Controller, TheFocusFreezesUnlessTurnedOffAndTheEndLetsEverythingGo) {
    make();
    port->focus(false);
    EXPECT_EQ(text(PANEL_STATE, now), "Paused \u2014 click the window to go on");
    // Had this Escape been taken, the log below would hold a "quit" besides the freeze and the
    // release that the focus gives.
    press(PortKey::Escape, now);  // no Escape while away
    port->focus(true);
    EXPECT_EQ(said, (std::vector<std::string>{"frozen", "goes on"}));

    PortOptions running;
    // Turns off the freeze for a lost focus and nothing else; `hidden` and the pause key still
    // hold the game.
    running.focusPause = false;
    said.clear();
    make(running);
    port->focus(false);
    EXPECT_TRUE(said.empty());
    port->hidden(true);  // a page in the background always stands still
    press(PortKey::Pause, now);
    // Both the hidden page and the pause hold the game at this point. `end` drops the two
    // together, which gives one "goes on".
    port->end();
    EXPECT_EQ(said, (std::vector<std::string>{"frozen", "goes on"}));
    press(PortKey::Pause, now);
    EXPECT_FALSE(port->frozen()) << "a run that ends never stands still again";
}

// The times here hang together: the help stays 10 s from the first attract screen, the last key
// comes at 13 s, and at 73 s exactly 60 s have passed without one, so it shows again.
TEST_F(Controller, TheKeyHelpShowsOnTheFirstAttractScreenOnF1AndAfterAMinuteIdle) {
    make();
    const Nanos t = now;
    // Built from the bindings `make` sets: "Left" appears as an arrow, while "pad:dpleft" is left
    // out because it is no key. Video, rewind and the state keys are not named, though their hooks
    // are set.
    const std::string help =
        "Any key: play \u00B7 Ctrl/\u2190: left \u00B7 Alt/\u2192: right \u00B7 right Shift/Space: fire \u00B7 "
        "P/Pause: pause \u00B7 Esc: quit \u00B7 F1: keys \u00B7 F7/F8: volume \u00B7 F11: fullscreen \u00B7 "
        "F12: screenshot";
    EXPECT_EQ(port->keyHelp(), help);
    // The first argument says whether the attract screen is up, the second is the best score that
    // the panel shows.
    port->runStatus(true, 1230, t);
    EXPECT_EQ(text(PANEL_HELP, t), help);
    EXPECT_EQ(text(PANEL_BEST, t), "Best 1230");
    EXPECT_LT(opacity(PANEL_HELP, t + 9800ms), 255) << "fading at its end";
    EXPECT_EQ(text(PANEL_HELP, t + 10s), "");
    port->runStatus(false, 1230, t + 11s);  // a game: neither shows
    EXPECT_EQ(text(PANEL_BEST, t + 11s), "");
    press(PortKey::Help, t + 12s);
    EXPECT_EQ(text(PANEL_HELP, t + 12s), help) << "F1 shows it in a game too";
    press(PortKey::Help, t + 13s);
    EXPECT_EQ(text(PANEL_HELP, t + 13s), "") << "and F1 again hides it";
    port->runStatus(true, 1230, t + 20s);
    EXPECT_EQ(text(PANEL_HELP, t + 20s), "") << "only the first attract screen shows it by itself";
    port->runStatus(true, 1230, t + 73s);
    EXPECT_EQ(text(PANEL_HELP, t + 73s), help) << "a minute without a key";

    // Without the hooks, their keys are the game's and the help leaves them out.
    make({}, false);
    EXPECT_EQ(port->keyHelp().find("F7"), std::string::npos);
    EXPECT_EQ(port->keyHelp().find("F12"), std::string::npos);
    // True means the key goes on to the game. Without a hook the port has no use for these keys,
    // so it must not swallow them.
    for (PortKey k : {PortKey::VolumeUp, PortKey::Video, PortKey::Screenshot, PortKey::Fullscreen})
        EXPECT_TRUE(press(k, now)) << int(k);
}

TEST_F(Controller, OnATouchScreenTheTextsSayWhatToTap) {
    PortOptions touch;
    touch.touch = true;
    make(touch);
    // `rfind` from position 0 can match only at the very start, so this checks how the text
    // begins, not just that it holds the words.
    EXPECT_EQ(port->keyHelp().rfind("Tap the picture: play", 0), 0u) << port->keyHelp();
    EXPECT_EQ(port->keyHelp().find("Esc"), std::string::npos) << "no key to name on a touch screen";
    press(PortKey::Pause, now);
    EXPECT_EQ(text(PANEL_STATE, now), "Paused \u2014 tap Pause to go on");
}

// A press let go before the next refresh still reaches the game once.
TEST(ShiftLatch, APressShorterThanARefreshCountsForOneRefresh) {
    struct Case {
        const char* name;
        std::uint8_t pressed, held, first, second;
    };
    // In the third case fire is tapped between two refreshes while left is down: the first `take`
    // gives both bits, the second only the one still held.
    const Case cases[] = {
        {"pressed and let go", SHIFT_BIT_RIGHT, 0, SHIFT_BIT_RIGHT, 0},
        {"pressed and still held", SHIFT_BIT_CTRL, SHIFT_BIT_CTRL, SHIFT_BIT_CTRL, SHIFT_BIT_CTRL},
        {"a tap of fire while left is held", SHIFT_BIT_RIGHT, SHIFT_BIT_CTRL, SHIFT_BIT_RIGHT | SHIFT_BIT_CTRL,
         SHIFT_BIT_CTRL},
        {"nothing", 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ShiftLatch latch;
        latch.pressed(c.pressed);
        // `take` joins the latched presses with what is held now and empties the latch, so it has
        // to be called once per refresh; a second call would lose the tap.
        EXPECT_EQ(latch.take(c.held), c.first);
        EXPECT_EQ(latch.take(c.held), c.second) << "a press counts once";
    }
    ShiftLatch cleared;
    cleared.pressed(SHIFT_BIT_ALT);
    // A press not yet taken is dropped, so it cannot reach the game at a later refresh.
    cleared.clear();
    EXPECT_EQ(cleared.take(0), 0);
}

// The volume starts at 100, so one step gives 90. A message stands at full strength for 2 s and
// then fades for half a second; at 2.5 s its text is empty, not merely transparent.
TEST_F(Controller, MessagesFadeAndTheVolumeStepsInTens) {
    make();
    press(PortKey::VolumeDown, now);
    EXPECT_EQ(text(PANEL_MESSAGE, now), "Volume 90 %");
    // Unlike Escape, the volume keys act on repeats. Nine of the twelve bring 90 down to 0 and the
    // other three stay there, so the value never goes below zero.
    for (int i = 0; i < 12; ++i) port->keyDown(PortKey::VolumeDown, true, now);  // held: it repeats
    EXPECT_EQ(text(PANEL_MESSAGE, now), "Volume 0 % (no sound device)");
    press(PortKey::VolumeUp, now);
    EXPECT_EQ(said.back(), "volume 10");
    const Nanos t = now;
    EXPECT_EQ(opacity(PANEL_MESSAGE, t + 1999ms), 255);
    EXPECT_GT(opacity(PANEL_MESSAGE, t + 2250ms), 0);
    EXPECT_LT(opacity(PANEL_MESSAGE, t + 2250ms), 255);
    // True as long as a fade runs, even with no new event, and false again once the text is gone.
    EXPECT_TRUE(port->animating(t + 2250ms));
    EXPECT_EQ(text(PANEL_MESSAGE, t + 2500ms), "");
    EXPECT_FALSE(port->animating(t + 2500ms));

    press(PortKey::Video, now);
    EXPECT_EQ(text(PANEL_RECORDING, now), "REC");
    press(PortKey::Video, now);
    EXPECT_EQ(text(PANEL_RECORDING, now), "") << "REC stays after F9 stopped";
    press(PortKey::Screenshot, now);
    EXPECT_EQ(text(PANEL_MESSAGE, now), "Screenshot saved: ~/a.png");

    PortOptions quiet;
    // Turns off the drawing of texts, not the port's behaviour; each slot is still there, with an
    // empty text.
    quiet.osd = false;
    make(quiet);
    press(PortKey::Pause, now);
    for (const PanelText& p : port->panels(now)) EXPECT_EQ(p.text, "") << "osd = no shows nothing";
}

TEST(PortKeys, KeyNamesMeanThePortsKeys) {
    const std::vector<std::string> pause = {"P", "Pause", "Keypad 5"};
    struct Case {
        const char* name;
        bool alt;
        PortKey key;
    };
    // Names match without regard to case, and a key may have two names, such as "comma" and ",".
    // Return is the port's only together with Alt; alone it stays the game's.
    const Case cases[] = {
        {"Escape", false, PortKey::Escape},    {"F1", false, PortKey::Help},
        {"F7", false, PortKey::VolumeDown},    {"f8", false, PortKey::VolumeUp},
        {"F9", false, PortKey::Video},         {"F11", false, PortKey::Fullscreen},
        {"F12", false, PortKey::Screenshot},   {"8", false, PortKey::Speed8},
        {"comma", false, PortKey::StepBack},   {",", false, PortKey::StepBack},
        {"PageUp", false, PortKey::SeekBack},  {"home", false, PortKey::SeekStart},
        {"Return", true, PortKey::Fullscreen}, {"Keypad Enter", true, PortKey::Fullscreen},
        {"Return", false, PortKey::None},      {"p", false, PortKey::Pause},
        {"keypad 5", false, PortKey::Pause},   {"F10", false, PortKey::None},
        {"Space", false, PortKey::None},       {"Backspace", false, PortKey::Rewind},
        {"F5", false, PortKey::SaveState},     {"f6", false, PortKey::LoadState},
    };
    for (const Case& c : cases) EXPECT_EQ(portKeyFor(c.name, c.alt, pause), c.key) << c.name;
    // Other keys bound to them take their place.
    const TravelKeys bound{{"R"}, {"F2"}, {"F3"}};
    // A binding replaces the default instead of adding to it: once rewind is on R, Backspace means
    // nothing to the port, and the same holds for F5 once saving is on F2.
    EXPECT_EQ(portKeyFor("r", false, pause, bound), PortKey::Rewind);
    EXPECT_EQ(portKeyFor("Backspace", false, pause, bound), PortKey::None);
    EXPECT_EQ(portKeyFor("F2", false, pause, bound), PortKey::SaveState);
    EXPECT_EQ(portKeyFor("F5", false, pause, bound), PortKey::None);
    EXPECT_EQ(portKeyFor("F3", false, pause, bound), PortKey::LoadState);
}

// Held, the rewind key asks once and its release once; F5 and F6 ask when
// the game goes (not paused, not scripted); without hooks they are the game's.
TEST_F(Controller, TheRewindKeyHeldAndLetGoAndTheStateKeysAskTheRun) {
    make();
    EXPECT_FALSE(press(PortKey::Rewind, now));
    // The repeat calls no hook, yet it still returns false: a key the port has taken must not
    // reach the game as typed repeats.
    EXPECT_FALSE(port->keyDown(PortKey::Rewind, true, now));
    port->keyUp(PortKey::Rewind);
    EXPECT_FALSE(press(PortKey::SaveState, now));
    EXPECT_FALSE(port->keyDown(PortKey::SaveState, true, now));
    EXPECT_FALSE(press(PortKey::LoadState, now));
    press(PortKey::Pause, now);
    EXPECT_FALSE(press(PortKey::LoadState, now));  // not while paused
    EXPECT_EQ(said, (std::vector<std::string>{"rewind held", "rewind let go", "save", "load", "frozen"}));

    said.clear();
    PortOptions scripted;
    scripted.scripted = true;
    make(scripted);
    press(PortKey::Rewind, now);
    press(PortKey::SaveState, now);
    press(PortKey::LoadState, now);
    EXPECT_EQ(said, std::vector<std::string>{});

    make({}, false);
    EXPECT_TRUE(press(PortKey::Rewind, now));
    EXPECT_TRUE(press(PortKey::SaveState, now));
}

// Watching a replay, its keys are the port's: the speed, a step (which
// pauses and lets one refresh go), a seek (which lets one go while paused);
// a key of the game takes the replay over, goes on, and plays. Elsewhere
// the same keys are the game's.
TEST_F(Controller, WatchingAReplayItsKeysAreThePortsUntilAKeyOfTheGameTakesItOver) {
    PortOptions options;
    options.replay = true;
    // This controller is replaced below. `options` keeps only `replay`, since `make` changes its
    // own copy.
    make(options);
    // (make() sets the hooks of every run; the replay's are added here.)
    PortHooks hooks;
    hooks.frozen = [this](bool frozen) { said.push_back(frozen ? "frozen" : "goes on"); };
    hooks.travel.speed = [this](int times) { said.push_back("speed " + std::to_string(times)); };
    // The count is signed, negative for going back. A step back uses the same hook with -1, so the
    // log shows it as "seek -1".
    hooks.travel.seek = [this](std::int64_t n) { said.push_back("seek " + std::to_string(n)); };
    hooks.travel.seekStart = [this] { said.push_back("start"); };
    hooks.travel.step = [this] { said.push_back("step"); };
    hooks.travel.takeOver = [this] { said.push_back("take over"); };
    hooks.travel.loadState = [this] { said.push_back("load"); };
    port.emplace(options, hooks, now);
    EXPECT_NE(text(PANEL_HELP, now).find("1 2 4 8: speed"), std::string::npos) << "its keys show at once";

    EXPECT_FALSE(press(PortKey::Speed4, now));
    // While the replay plays, each call says yes and uses nothing up; refreshes are counted only
    // when the game is frozen.
    EXPECT_TRUE(port->letRefreshGo());
    EXPECT_FALSE(press(PortKey::SeekBack, now));
    EXPECT_TRUE(port->letRefreshGo()) << "playing, a seek lets nothing more go";
    EXPECT_FALSE(press(PortKey::StepOn, now));
    EXPECT_TRUE(port->frozen()) << "a step pauses";
    EXPECT_TRUE(port->letRefreshGo()) << "and lets one refresh go";
    EXPECT_FALSE(port->letRefreshGo());
    // Each of these two keys adds one refresh, and they add up: two calls below say yes and the
    // third says no. Without that refresh the picture of the new place could not be drawn during
    // the pause.
    EXPECT_FALSE(press(PortKey::StepBack, now));
    EXPECT_FALSE(press(PortKey::SeekStart, now));
    EXPECT_TRUE(port->letRefreshGo());
    EXPECT_TRUE(port->letRefreshGo());
    EXPECT_FALSE(port->letRefreshGo());
    EXPECT_NE(text(PANEL_STATE, now).find("Replay paused"), std::string::npos) << text(PANEL_STATE, now);
    EXPECT_TRUE(port->watching());

    // Unlike in an ordinary pause, where the key that is typed is swallowed, this one ends the
    // pause and is also handed on to the game.
    EXPECT_TRUE(press(PortKey::None, now)) << "a key of the game plays";
    EXPECT_FALSE(port->watching());
    EXPECT_FALSE(port->frozen());
    // In the log a "step" follows each seek and the return to the start, and "frozen" stands there
    // once, because the later steps find the game already held. The take-over comes before the
    // game goes on.
    EXPECT_EQ(said, (std::vector<std::string>{"speed 4", "seek -701", "step", "frozen", "step", "seek -1", "step",
                                              "start", "step", "take over", "goes on"}));
    said.clear();
    EXPECT_TRUE(press(PortKey::Speed2, now)) << "taken over, the digits are the game's";
    EXPECT_TRUE(press(PortKey::SeekStart, now));
    EXPECT_EQ(said, std::vector<std::string>{});

    // A state loaded while watching takes the replay over first; the end pauses.
    port.emplace(options, hooks, now);
    // The end of the replay holds the game like a pause does, so the pause key below lets it go
    // on.
    port->replayEnded();
    EXPECT_TRUE(port->frozen());
    press(PortKey::Pause, now);
    EXPECT_FALSE(press(PortKey::LoadState, now));
    EXPECT_FALSE(port->watching());
    // "take over" must come before "load": the loaded state belongs to a game being played, not to
    // the recording.
    EXPECT_EQ(said, (std::vector<std::string>{"frozen", "goes on", "take over", "load"}));

    // Not watching, the replay's keys are the game's.
    said.clear();
    make();
    for (PortKey key : {PortKey::Speed1, PortKey::StepOn, PortKey::StepBack, PortKey::SeekOn, PortKey::SeekStart})
        EXPECT_TRUE(press(key, now));
    EXPECT_EQ(said, std::vector<std::string>{});
}

// --- the key table ---

TEST(KeyTable, ABrowsersKeysTypeWhatTheBiosWould) {
    struct Case {
        const char* key;
        // Empty means that the key types nothing: a modifier alone, a dead key, a letter outside
        // the table, or F11.
        std::optional<KeyCode> code;
    };
    // Letters carry 0 as their second number, while Enter and the space bar give both. The arrows,
    // PageDown and F10 have no character, so their first number is 0.
    const Case cases[] = {
        {"a", KeyCode{'a', 0}},        {"A", KeyCode{'A', 0}},
        {"=", KeyCode{'=', 0}},        {" ", KeyCode{32, 0x39}},
        {"Escape", KeyCode{27, 0x01}}, {"Enter", KeyCode{13, 0x1C}},
        {"ArrowUp", KeyCode{0, 0x48}}, {"PageDown", KeyCode{0, 0x51}},
        {"F10", KeyCode{0, 0x44}},     {"F11", std::nullopt},
        {"Shift", std::nullopt},       {"\u00E9", std::nullopt},
        {"Dead", std::nullopt},        {"", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(keyCodeForBrowserKey(c.key), c.code) << c.key;
}

TEST(KeyTable, AKeyTypesByShiftCapsLockAndNumLockAsOnAUsKeyboard) {
    struct Case {
        const char* name;
        char character;
        bool shift, caps, num;
        std::optional<KeyCode> code;
    };
    // Shift and Caps Lock cancel each other on a letter, so both together give 'a' again. With Num
    // Lock on, Keypad 8 types '8'; with it off it gives the same code as the up arrow, and Keypad
    // 5 gives nothing.
    const Case cases[] = {
        {"A", 'a', false, false, false, KeyCode{'a', 0}},
        {"A", 'a', true, false, false, KeyCode{'A', 0}},
        {"A", 'a', false, true, false, KeyCode{'A', 0}},
        {"A", 'a', true, true, false, KeyCode{'a', 0}},
        {"1", '1', true, false, false, KeyCode{'!', 0}},
        {"=", '=', false, true, false, KeyCode{'=', 0}},  // Caps Lock is for letters
        {"comma", ',', true, false, false, KeyCode{'<', 0}},
        {"Keypad 8", 0, false, false, true, KeyCode{'8', 0}},
        {"Keypad 8", 0, false, false, false, KeyCode{0, 0x48}},
        {"Keypad 5", 0, false, false, false, std::nullopt},
        {"Keypad +", 0, false, false, false, KeyCode{'+', 0}},
        {"Keypad Enter", 0, false, false, false, KeyCode{13, 0x1C}},
        {"Right Shift", 0, false, false, false, std::nullopt},
        {"F12", 0, false, false, false, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(keyCodeForKey(keyNamed(c.name), c.character, c.shift, c.caps, c.num), c.code) << c.name;
}

TEST(KeyTable, EveryKeyHasOneNameAndOneBrowserCode) {
    for (const KeyName& k : keyTable()) {
        // Compares addresses, not contents. If two entries had the same name, the lookup would
        // return one of them for both, and the other would fail here.
        EXPECT_EQ(keyNamed(k.name), &k) << k.name;
        // Not every key has a browser code; an empty one is skipped, since several entries may
        // share it.
        if (!k.code.empty()) {
            EXPECT_EQ(keyWithCode(k.code), &k) << k.code;
        }
    }
    EXPECT_EQ(keyNamed(",")->code, "Comma");
    EXPECT_EQ(keyNamed("right shift")->shiftBits, SHIFT_BIT_RIGHT);
    EXPECT_EQ(keyWithCode("ControlRight")->shiftBits, SHIFT_BIT_CTRL);
    EXPECT_EQ(keyWithCode("AltLeft")->shiftBits, SHIFT_BIT_ALT);
    EXPECT_EQ(keyWithCode("ArrowLeft")->shiftBits, 0) << "the arrows hold only through the bindings";
    // An unknown name gives null, so a caller has to check the result before using it.
    EXPECT_EQ(keyNamed("Enter"), nullptr) << "the key is called Return";
}

}  // namespace
}  // namespace retrace
