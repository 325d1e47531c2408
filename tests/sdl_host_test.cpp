// SPDX-License-Identifier: GPL-2.0-or-later
// The window host: its keyboard, layout and timing bar as pure functions,
// the key table read through SDL's names, and the host itself on SDL's
// "dummy" video driver, which opens windows and software renderers without
// a display.
#include <SDL.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <vector>

#include "game/game.hpp"
#include "game/program.hpp"
#include "host/sdl/bindings.hpp"
#include "host/sdl/sdl_host.hpp"
#include "host/sdl/sdl_keys.hpp"
#include "picture/layout.hpp"
#include "picture/screen_frame.hpp"
#include "port/key_table.hpp"

namespace retrace {
namespace {

using namespace std::chrono_literals;

// --- keys ---

TEST(SdlKeys, TypedKeysBecomeBiosKeyCodes) {
    // The two parts of a code are the character and the scan code. Plain characters stand with
    // scan 0, keys without a character (arrows, Home, F1) with character 0, and Escape, Enter,
    // Backspace, Tab and Space carry both.
    struct Case {
        SDL_Keycode key;
        Uint16 mod;
        KeyCode code;
    };
    // The rows pin how modifiers combine. Shift and Caps Lock cancel each other on a letter, so
    // Caps + Right Shift + a gives 'a', while Caps Lock leaves '=' alone and Shift turns it into
    // '+'. Num Lock decides the keypad: 8 is the digit with it and the Up arrow (0, 48h) without
    // it.
    const Case cases[] = {
        {SDLK_a, KMOD_NONE, {'a', 0}},
        {SDLK_a, KMOD_LSHIFT, {'A', 0}},
        {SDLK_a, KMOD_CAPS, {'A', 0}},
        {SDLK_a, KMOD_CAPS | KMOD_RSHIFT, {'a', 0}},
        {SDLK_a, KMOD_LCTRL, {'a', 0}},  // Ctrl and Alt steer; they do not change characters
        {SDLK_a, KMOD_RALT, {'a', 0}},
        {SDLK_EQUALS, KMOD_NONE, {'=', 0}},
        {SDLK_EQUALS, KMOD_LSHIFT, {'+', 0}},
        {SDLK_EQUALS, KMOD_CAPS, {'=', 0}},
        {SDLK_1, KMOD_RSHIFT, {'!', 0}},
        {SDLK_QUOTE, KMOD_LSHIFT, {'"', 0}},
        {SDLK_BACKQUOTE, KMOD_LSHIFT, {'~', 0}},
        {SDLK_ESCAPE, KMOD_NONE, {27, 0x01}},
        {SDLK_ESCAPE, KMOD_LSHIFT | KMOD_LCTRL, {27, 0x01}},
        {SDLK_RETURN, KMOD_NONE, {13, 0x1C}},
        {SDLK_BACKSPACE, KMOD_NONE, {8, 0x0E}},
        {SDLK_TAB, KMOD_NONE, {9, 0x0F}},
        {SDLK_SPACE, KMOD_NONE, {32, 0x39}},
        {SDLK_UP, KMOD_NONE, {0, 0x48}},
        {SDLK_DOWN, KMOD_NONE, {0, 0x50}},
        {SDLK_LEFT, KMOD_NONE, {0, 0x4B}},
        {SDLK_RIGHT, KMOD_NONE, {0, 0x4D}},
        {SDLK_HOME, KMOD_NONE, {0, 0x47}},
        {SDLK_END, KMOD_NONE, {0, 0x4F}},
        {SDLK_PAGEUP, KMOD_NONE, {0, 0x49}},
        {SDLK_PAGEDOWN, KMOD_NONE, {0, 0x51}},
        {SDLK_INSERT, KMOD_NONE, {0, 0x52}},
        {SDLK_DELETE, KMOD_NONE, {0, 0x53}},
        {SDLK_F1, KMOD_NONE, {0, 0x3B}},
        {SDLK_F10, KMOD_NONE, {0, 0x44}},
        {SDLK_KP_8, KMOD_NUM, {'8', 0}},
        {SDLK_KP_8, KMOD_NONE, {0, 0x48}},
        {SDLK_KP_PERIOD, KMOD_NONE, {0, 0x53}},
        {SDLK_KP_ENTER, KMOD_NONE, {13, 0x1C}},
        {SDLK_KP_PLUS, KMOD_NONE, {'+', 0}},
    };
    for (const Case& c : cases) {
        // The result is an optional, so the ASSERT has to stop the test before the next lines
        // dereference an empty one.
        auto code = keyCodeForSdlKey(c.key, c.mod);
        ASSERT_TRUE(code.has_value()) << SDL_GetKeyName(c.key) << " mod " << c.mod;
        EXPECT_EQ(*code, c.code) << SDL_GetKeyName(c.key) << " mod " << c.mod << ": got " << int(code->character) << "/"
                                 << int(code->scan);
    }
}

// A key without a code yields an empty optional, not a code of zeros, so a caller can tell
// "nothing typed" from a key whose character is 0.
TEST(SdlKeys, ShiftTypeAndForeignKeysTypeNothing) {
    // The element type is spelled out because the SDLK_ constants are enumerators and the cast
    // 0xDF is a plain SDL_Keycode; a bare braced list of both would not deduce one type.
    for (SDL_Keycode key : std::initializer_list<SDL_Keycode>{SDLK_LSHIFT, SDLK_RSHIFT, SDLK_LCTRL, SDLK_RCTRL,
                                                              SDLK_LALT, SDLK_RALT, SDLK_CAPSLOCK, SDLK_F11, SDLK_F12,
                                                              SDLK_PAUSE, SDLK_LGUI, SDL_Keycode(0xDF) /* ß */})
        EXPECT_FALSE(keyCodeForSdlKey(key, KMOD_NONE).has_value()) << SDL_GetKeyName(key);
    EXPECT_FALSE(keyCodeForSdlKey(SDLK_KP_5, KMOD_NONE).has_value());  // no key without Num Lock
}

// The game sees held keys as shift state bits, so a bound key has to yield the bit of its action:
// Left, bound to left, gives the Ctrl bit, and z, bound to fire, the Right Shift bit. The real
// modifiers keep their own bits beside the bindings: Left Shift and Alt are bound to nothing here
// and still report theirs.
TEST(SdlKeys, HeldKeysStandForTheirShiftStateBitsOrTheirBindings) {
    Bindings bindings;
    bindings.left = {*parseBinding("Left")};
    bindings.fire = {*parseBinding("z"), *parseBinding("Right Shift")};
    struct Case {
        SDL_Keycode key;
        std::uint8_t bits;
    };
    // Right, Space and a have no binding set in this test and must give 0, so that an ordinary key
    // never steers or fires by accident.
    const Case cases[] = {
        {SDLK_RSHIFT, SHIFT_BIT_RIGHT},
        {SDLK_LSHIFT, SHIFT_BIT_LEFT},
        {SDLK_LCTRL, SHIFT_BIT_CTRL},
        {SDLK_RCTRL, SHIFT_BIT_CTRL},
        {SDLK_LALT, SHIFT_BIT_ALT},
        {SDLK_RALT, SHIFT_BIT_ALT},
        {SDLK_LEFT, SHIFT_BIT_CTRL},
        {SDLK_z, SHIFT_BIT_RIGHT},
        {SDLK_RIGHT, 0},
        {SDLK_SPACE, 0},
        {SDLK_a, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(shiftBitsForSdlKey(c.key, bindings), c.bits) << SDL_GetKeyName(c.key);
}

// The page knows the keys by the key table alone: each of its names must be
// the name SDL gives the key, so that a binding means one key in both.
TEST(SdlKeys, TheKeyTablesNamesAreSdlsNames) {
    // A round trip: the table's name is parsed into a binding and the binding is named again. The
    // text must come back unchanged, so a difference of spelling or case fails as much as an
    // unknown name does.
    for (const KeyName& k : keyTable()) {
        const std::optional<Binding> b = parseBinding(k.name);
        ASSERT_TRUE(b.has_value()) << k.name;
        EXPECT_EQ(b->kind, Binding::Kind::Key) << k.name;
        EXPECT_EQ(bindingName(*b), k.name);
    }
    // The names with the prefix "pad:" are collected in the order they are listed and compared as
    // a whole vector, so a missing, extra or reordered pad control fails.
    std::vector<std::string> pads;
    for (const std::string& name : allBindingNames())
        if (name.rfind("pad:", 0) == 0) pads.push_back(name);
    const auto table = padControlNames();
    EXPECT_EQ(pads, std::vector<std::string>(table.begin(), table.end()));
}

// --- layout ---

TEST(SdlLayout, WindowScaleIsTheLargestWholeOneThatFitsTheDesktop) {
    struct Case {
        int width, height;
        bool aspect;
        int scale;
    };
    // A 320 × 200 screen takes 320 × 240 per step of scale when the aspect is corrected. On 1920 ×
    // 1080 scale 4 needs 960 rows and 5 would need 1200, so 4 it is. A scale that fills a side of
    // the desktop exactly is refused: 2560 × 1440 gives 5, because 6 would take all 1440 rows.
    const Case cases[] = {
        {1920, 1080, true, 4},   // 1280 × 960
        {1920, 1080, false, 5},  // 1600 × 1000
        {1920, 1040, false, 4},  // a panel takes 40 rows: 1280 × 800
        {1280, 1024, true, 3},   // 1280 wide would leave no room for the frame
        {2560, 1440, true, 5},  {3840, 2160, true, 8}, {640, 480, true, 1}, {200, 100, true, 1},  // never below 1
    };
    for (const Case& c : cases)
        EXPECT_EQ(fittingScale(c.width, c.height, c.aspect), c.scale)
            << c.width << "x" << c.height << " aspect " << c.aspect;
}

TEST(SdlLayout, PictureIsLetterboxedWithWholePrescales) {
    struct Case {
        int width, height;
        bool aspect;
        Rect dest;
        int prescaleX, prescaleY;
    };
    // The picture is the largest one of its shape that fits, centred. At 1000 × 1000 with aspect
    // it is 1000 wide and 750 high, which leaves (1000 - 750) / 2 = 125 rows above. The prescale
    // of each axis is the scale rounded up to a whole number: 1440 / 320 = 4.5 gives 5, and 1080 /
    // 200 = 5.4 gives 6. A shrunk picture still has a prescale of 1, never 0.
    const Case cases[] = {
        {1280, 960, true, {0, 0, 1280, 960}, 4, 5},
        {1280, 960, false, {0, 80, 1280, 800}, 4, 4},
        {960, 720, true, {0, 0, 960, 720}, 3, 4},
        {640, 400, false, {0, 0, 640, 400}, 2, 2},
        {1920, 1080, true, {240, 0, 1440, 1080}, 5, 6},  // desktop fullscreen: bars left and right
        {1920, 1080, false, {96, 0, 1728, 1080}, 6, 6},
        {1000, 1000, true, {0, 125, 1000, 750}, 4, 4},  // bars above and below
        {300, 200, true, {16, 0, 267, 200}, 1, 1},      // smaller than the screen: shrunk
    };
    for (const Case& c : cases) {
        ScreenLayout layout = screenLayout(c.width, c.height, c.aspect);
        const Rect& d = layout.dest;
        EXPECT_EQ(d, c.dest) << c.width << "x" << c.height << " aspect " << c.aspect << ": got " << d.x << "," << d.y
                             << " " << d.w << "x" << d.h;
        EXPECT_EQ(layout.prescaleX, c.prescaleX) << c.width << "x" << c.height;
        EXPECT_EQ(layout.prescaleY, c.prescaleY) << c.width << "x" << c.height;
    }
}

// --- the timing bar and the palette ---

TEST(SdlFrame, BeamRowFollowsTheShareOfTheRefreshPeriod) {
    // A time before the refresh began is clamped to the top row instead of giving a negative one.
    EXPECT_EQ(scanRowAt(-1ms), 0);
    EXPECT_EQ(scanRowAt(0ns), 0);
    // The integer division gives 71'340 ns, a little less than a true 200th of the period, and the
    // row must still be 1. A conversion that cut the fraction off would return 0 here, and 49 and
    // 99 in the next two checks.
    EXPECT_EQ(scanRowAt(REFRESH_PERIOD / 200), 1);
    EXPECT_EQ(scanRowAt(REFRESH_PERIOD / 4), 50);
    EXPECT_EQ(scanRowAt(REFRESH_PERIOD / 2), 100);
    // The result runs from 0 to 200, one past the last row (199). As the end of a tint, 200
    // therefore means that every row is covered.
    EXPECT_EQ(scanRowAt(REFRESH_PERIOD - 1ns), 200);
    EXPECT_EQ(scanRowAt(REFRESH_PERIOD * 3), 200);  // work longer than a refresh: the whole picture
}

// Converts a small made-up screen and reads the pixels back. The tests set the palette and the
// timeline of entry 0 first, then call convert(), then look at single pixels or count the tinted
// rows of column 0.
class ScreenConversion : public ::testing::Test {
protected:
    // Levels are the DAC's six bits, 0 to 63, not bytes. The three colours differ from one
    // another, so a pixel tells which entry it was drawn from.
    static constexpr Rgb6 BLACK{0, 0, 0};
    static constexpr Rgb6 TINT{32, 16, 16};
    static constexpr Rgb6 GREY{14, 14, 14};

    ScreenConversion() : screen(SCREEN_BYTES, 0), out(SCREEN_BYTES, 0) {
        // Column 0 shows index 0 (the border), column 1 index 53, column 2
        // index 53 with the top bit set (masked off by a mask of 7Fh).
        for (int y = 0; y < SCREEN_HEIGHT; ++y) {
            screen[y * SCREEN_WIDTH + 1] = 53;
            screen[y * SCREEN_WIDTH + 2] = 53 | 0x80;
        }
        // Entry 53 is the one colour set here; the rest of the palette stays black. Column 2 holds
        // 53 | 80h = 181, so it shows grey or black depending on whether the mask clears the top
        // bit.
        palette[53] = GREY;
    }
    // The default mask lets each index through unchanged. The colour of entry 0 comes row by row
    // from entry0: the timing bar tests set palette[0] back to black before converting and still
    // expect tinted rows.
    void convert(std::uint8_t mask = 0xFF) {
        convertScreen(screen.data(), palette, mask, entry0, ARGB8888, out.data());
    }
    // Meaningful after convert(). The buffer starts as zeros, which differ from opaque black
    // (FF000000h), so a pixel that was never written cannot pass for a black one.
    std::uint32_t at(int x, int y) const { return out[y * SCREEN_WIDTH + x]; }
    // The number of rows from the top in which the border shows the tint.
    int tintedRows() const {
        int rows = 0;
        while (rows < SCREEN_HEIGHT && at(0, rows) == argbOf(TINT)) ++rows;
        // The rows below the first untinted one must all be black. Without this loop a second
        // tinted band further down would go unnoticed, as the count stops at the first gap.
        for (int y = rows; y < SCREEN_HEIGHT; ++y) EXPECT_EQ(at(0, y), argbOf(BLACK)) << "row " << y;
        return rows;
    }

    std::vector<std::uint8_t> screen;
    std::vector<std::uint32_t> out;
    Palette palette{};
    Entry0Timeline entry0;
};

TEST_F(ScreenConversion, LevelsAreWidenedAndIndicesMasked) {
    EXPECT_EQ(argbOf({63, 32, 0}), 0xFFFF8200u);  // 32 → round(32 × 255 / 63) = 130
    // 14 × 255 / 63 = 56.67, which rounds to 57 = 39h; cutting the fraction off would give 38h.
    EXPECT_EQ(argbOf(GREY), 0xFF393939u);
    convert();
    EXPECT_EQ(at(1, 0), argbOf(GREY));
    EXPECT_EQ(at(2, 0), argbOf(BLACK));  // entry 53 | 80h was never written
    // 181 & 7Fh = 53, so column 2 now shows the grey. Looking at row 199 also proves that the
    // conversion reaches the last row.
    convert(0x7F);
    EXPECT_EQ(at(2, 199), argbOf(GREY));
}

TEST_F(ScreenConversion, TimingBarTintsTheBorderDownToTheRowWhereTheWorkEnded) {
    // reset() gives the colour the refresh starts with and has to come before the changes, which
    // then follow in the order of their rows. palette[0] is kept in step with each change, as it
    // would stand at that moment.
    entry0.reset(BLACK);
    palette[0] = TINT;
    entry0.change(scanRowAt(20us), TINT);
    palette[0] = BLACK;
    // Three tenths of the period is row 60, so rows 0 to 59 are tinted. The rows 59 and 60 checked
    // below lie on either side of that edge.
    entry0.change(scanRowAt(REFRESH_PERIOD * 3 / 10), BLACK);
    convert();
    EXPECT_EQ(tintedRows(), 60);
    for (int y : {0, 59, 60, 199}) EXPECT_EQ(at(1, y), argbOf(GREY)) << "row " << y;  // other entries untouched
}

// A row lasts about 71 µs, so work from 2 µs to 30 µs begins and ends within the first one. Its
// tint must still fill one row, or short ticks would leave no mark at all.
TEST_F(ScreenConversion, TimingBarShowsEvenForWorkShorterThanARow) {
    entry0.reset(BLACK);
    entry0.change(scanRowAt(2us), TINT);
    entry0.change(scanRowAt(30us), BLACK);
    convert();
    EXPECT_EQ(tintedRows(), 1);
}

TEST_F(ScreenConversion, TintLeftOnThroughARefreshTintsTheWholeBorder) {
    // A pause inside a tick: entry 0 was tinted in an earlier refresh and stays so.
    palette[0] = TINT;
    // The timeline holds no change in this case, so the starting colour has to carry through all
    // 200 rows.
    entry0.reset(TINT);
    convert();
    EXPECT_EQ(tintedRows(), SCREEN_HEIGHT);
    // Work that overruns its refresh tints it all, too.
    entry0.reset(BLACK);
    entry0.change(0, TINT);
    // Two periods clamp to row 200, below the picture, so the change back to black reaches no
    // visible row.
    entry0.change(scanRowAt(REFRESH_PERIOD * 2), BLACK);
    convert();
    EXPECT_EQ(tintedRows(), SCREEN_HEIGHT);
}

// --- the host on the dummy video driver ---

SDL_Window* hostWindow() {
    for (Uint32 id = 1; id < 256; ++id)
        if (SDL_Window* w = SDL_GetWindowFromID(id)) return w;
    return nullptr;
}

// Queues a key event; nothing acts on it until a refresh gathers the queue. The modifiers are
// passed by hand, as a pushed event does not change SDL's own modifier state. An ASSERT in a
// helper leaves the helper, not the test that called it.
void pushKey(Uint32 type, SDL_Keycode key, SDL_Scancode scancode, Uint16 mod = KMOD_NONE, bool repeat = false) {
    SDL_Event e{};
    e.type = type;
    e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
    e.key.repeat = repeat ? 1 : 0;
    e.key.keysym.sym = key;
    e.key.keysym.scancode = scancode;
    e.key.keysym.mod = mod;
    ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
}
// A full tap, down and up, so that no key is left held. A test that needs a held key pushes the
// SDL_KEYDOWN alone.
void pressKey(SDL_Keycode key, SDL_Scancode scancode, Uint16 mod = KMOD_NONE) {
    pushKey(SDL_KEYDOWN, key, scancode, mod);
    pushKey(SDL_KEYUP, key, scancode, mod);
}
// The event names the host's window where one is found; otherwise its window id stays 0.
void pushWindowEvent(Uint8 event) {
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.event = event;
    if (SDL_Window* w = hostWindow()) e.window.windowID = SDL_GetWindowID(w);
    ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
}
void pushQuit() {
    SDL_Event e{};
    e.type = SDL_QUIT;
    ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
}

// The usual course is open(), then events pushed to SDL's queue, then refresh(), then a look at
// what the machine saw. Tests that need several hosts or a run of their own build a local Machine
// and host instead, and start() then takes the part of the first refresh().
class SdlHostTest : public ::testing::Test {
protected:
    // This has to run before a host is made, because SDL reads the driver's name when its video
    // part starts. The last argument of setenv overwrites a driver already chosen in the
    // environment.
    void SetUp() override {
        // No real display, and no message box that could open on one.
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
    }
    // The options are a copy, and their onFreeze is always replaced by the recorder below. A test
    // that wants another callback has to build its host itself.
    void open(SdlOptions options = {}) {
        options.onFreeze = [this](bool frozen) { freezes.push_back(frozen); };
        // The port's pause as the settings give it by default.
        if (options.bindings.pause.empty()) options.bindings.pause = {*parseBinding("P"), *parseBinding("Pause")};
        host = makeSdlHost(options);
        // The machine gets a plain pointer; the fixture's unique_ptr keeps the ownership, so the
        // host must stay alive for as long as the machine runs.
        machine.attachHost(host.get());
    }
    // Runs refresh 0 (or the next one), which gathers the events pushed so far.
    void refresh() {
        // start() begins the first refresh and must happen once; from then on waitRetrace() leads
        // to the next one.
        if (!started) {
            started = true;
            machine.start();
        } else {
            machine.waitRetrace();
        }
    }
    // Empties the machine's key buffer; an empty string means that no key waits. The loop ends at
    // 20 keys even if reads keep giving some, and the key read after the twentieth is dropped.
    std::vector<std::string> keysTyped() {
        std::vector<std::string> keys;
        for (std::string k = machine.readKey(); !k.empty() && keys.size() < 20; k = machine.readKey())
            keys.push_back(k);
        return keys;
    }

    // Declared before host, so it is destroyed after it: members go in the reverse order of their
    // declaration.
    Machine machine;
    std::unique_ptr<Host> host;
    // Each call of onFreeze in order: {true, false} is one freeze that was left again.
    std::vector<bool> freezes;
    bool started = false;
};

TEST_F(SdlHostTest, ClosingTheWindowOrQuittingEndsTheRun) {
    for (bool closeWindow : {false, true}) {
        // Each pass has its own machine, since the end that the first pass requested must not make
        // the second one succeed.
        Machine m;
        auto h = makeSdlHost({});
        m.attachHost(h.get());
        if (closeWindow) pushWindowEvent(SDL_WINDOWEVENT_CLOSE);
        else pushQuit();  // what SDL posts on SIGINT and SIGTERM
        m.start();
        EXPECT_TRUE(m.endRequested()) << "close " << closeWindow;
        // No key was pressed: once the end is requested, a read gives Escape, so a game waiting
        // for a key is not left waiting.
        EXPECT_EQ(m.readKey(), KEYCODE_ESCAPE.text());
    }
}

TEST_F(SdlHostTest, KeysAreTypedAndHeldAsTheBiosSeesThem) {
    open();
    pressKey(SDLK_EQUALS, SDL_SCANCODE_EQUALS);
    // Pushed without its release, so Right Shift is still down when the refresh reads the state.
    // The same holds for Left Alt below.
    pushKey(SDL_KEYDOWN, SDLK_RSHIFT, SDL_SCANCODE_RSHIFT, KMOD_RSHIFT);
    pressKey(SDLK_a, SDL_SCANCODE_A, KMOD_RSHIFT);
    pushKey(SDL_KEYDOWN, SDLK_LALT, SDL_SCANCODE_LALT, KMOD_RSHIFT | KMOD_LALT);
    pressKey(SDLK_UP, SDL_SCANCODE_UP, KMOD_RSHIFT | KMOD_LALT);
    // The character follows the modifiers the event carries, none here, so this is a small z
    // although Right Shift has not been released.
    pushKey(SDL_KEYDOWN, SDLK_z, SDL_SCANCODE_Z);
    pushKey(SDL_KEYDOWN, SDLK_z, SDL_SCANCODE_Z, KMOD_NONE, true);  // held: the typematic repeats it
    refresh();
    EXPECT_EQ(machine.shiftState(), SHIFT_BIT_RIGHT | SHIFT_BIT_ALT);
    // The Up arrow is read as two characters, NUL and the scan code 48h. It is built from a list
    // because a string made from a literal would end at the NUL. The second z is the repeat.
    EXPECT_EQ(keysTyped(), (std::vector<std::string>{"=", "A", std::string{'\0', '\x48'}, "z", "z"}));

    pushKey(SDL_KEYUP, SDLK_RSHIFT, SDL_SCANCODE_RSHIFT, KMOD_LALT);
    refresh();
    EXPECT_EQ(machine.shiftState(), SHIFT_BIT_ALT);
    EXPECT_TRUE(freezes.empty());
}

TEST_F(SdlHostTest, ScriptedInputLeavesTheKeyboardToTheScript) {
    SdlOptions options;
    options.scriptedInput = true;
    open(options);
    // Set as a script would set it, before the refresh, so that a host which wrote its own state
    // over it would be caught: Right Shift, pushed next, would replace or join the Ctrl bit.
    machine.keyboard().setShiftState(SHIFT_BIT_CTRL);
    pushKey(SDL_KEYDOWN, SDLK_RSHIFT, SDL_SCANCODE_RSHIFT, KMOD_RSHIFT);
    // In a game played by hand this single Escape would freeze the run and ask. Here it must do
    // neither, or refresh() would not return.
    pressKey(SDLK_ESCAPE, SDL_SCANCODE_ESCAPE);
    refresh();
    EXPECT_EQ(machine.shiftState(), SHIFT_BIT_CTRL);
    EXPECT_TRUE(keysTyped().empty());
    EXPECT_FALSE(machine.endRequested());
    pushQuit();  // the window still closes
    refresh();
    EXPECT_TRUE(machine.endRequested());
}

TEST_F(SdlHostTest, LosingFocusReleasesHeldKeysAndFreezesUntilItReturns) {
    for (bool focusPause : {true, false}) {
        // The record is shared by both passes, so the first pass's entries must go before the
        // second is compared.
        freezes.clear();
        SdlOptions options;
        options.focusPause = focusPause;
        Machine m;
        options.onFreeze = [this](bool frozen) { freezes.push_back(frozen); };
        auto h = makeSdlHost(options);
        m.attachHost(h.get());
        pushKey(SDL_KEYDOWN, SDLK_LCTRL, SDL_SCANCODE_LCTRL, KMOD_LCTRL);
        pushKey(SDL_KEYDOWN, SDLK_RSHIFT, SDL_SCANCODE_RSHIFT, KMOD_LCTRL | KMOD_RSHIFT);
        // The releases of Ctrl and Right Shift are never pushed, as a window without focus would
        // not get them. The loss of focus itself has to let both go, whether or not it also
        // pauses; otherwise the cannon would keep moving and firing.
        pushWindowEvent(SDL_WINDOWEVENT_FOCUS_LOST);
        pressKey(SDLK_b, SDL_SCANCODE_B);  // typed while frozen: not the game's
        pushWindowEvent(SDL_WINDOWEVENT_FOCUS_GAINED);
        m.start();
        EXPECT_EQ(m.shiftState(), 0) << "focusPause " << focusPause;
        // The outer parentheses keep the commas inside the braces from being taken as separate
        // arguments of the macro.
        EXPECT_EQ(freezes, (focusPause ? std::vector<bool>{true, false} : std::vector<bool>{}));
        EXPECT_EQ(m.readKey(), focusPause ? "" : "b");
    }
}

// One refresh serves the whole queue: Pause freezes and x is swallowed, P goes on, y is typed, P
// freezes again and Pause goes on. The queue has to end unfrozen, or the refresh would keep
// waiting for events.
TEST_F(SdlHostTest, PauseAndPFreezeUntilPressedAgainAndAreNotTyped) {
    open();
    pressKey(SDLK_PAUSE, SDL_SCANCODE_PAUSE);
    pressKey(SDLK_x, SDL_SCANCODE_X);  // while frozen
    pressKey(SDLK_p, SDL_SCANCODE_P);  // either key goes on
    pressKey(SDLK_y, SDL_SCANCODE_Y);
    pressKey(SDLK_p, SDL_SCANCODE_P);
    pressKey(SDLK_PAUSE, SDL_SCANCODE_PAUSE);
    refresh();
    EXPECT_EQ(freezes, (std::vector<bool>{true, false, true, false}));
    EXPECT_EQ(keysTyped(), std::vector<std::string>{"y"});
}

// The port's controller decides (port_controller_test.cpp); here, that the
// window feeds it: a refresh that holds the game while Escape asks serves
// the events until the second Escape or another key.
TEST_F(SdlHostTest, EscapeReachesTheGameOnlyWhenPressedTwiceOrDuringThePause) {
    const std::string escape = KEYCODE_ESCAPE.text();
    {
        SCOPED_TRACE("twice");
        open();
        pressKey(SDLK_ESCAPE, SDL_SCANCODE_ESCAPE);
        // If this repeat counted as the second Escape, the game would go on here, and the next
        // press would ask again and add a third entry to freezes.
        pushKey(SDL_KEYDOWN, SDLK_ESCAPE, SDL_SCANCODE_ESCAPE, KMOD_NONE, true);  // held: it asks once
        pressKey(SDLK_ESCAPE, SDL_SCANCODE_ESCAPE);
        refresh();  // would wait for ever if the second Escape left the game frozen
        EXPECT_EQ(freezes, (std::vector<bool>{true, false}));
        EXPECT_EQ(keysTyped(), std::vector<std::string>{escape});
    }
    {
        SCOPED_TRACE("another key goes on");
        Machine m;
        SdlOptions options;
        options.onFreeze = [this](bool frozen) { freezes.push_back(frozen); };
        freezes.clear();
        auto h = makeSdlHost(options);
        m.attachHost(h.get());
        pressKey(SDLK_ESCAPE, SDL_SCANCODE_ESCAPE);
        pressKey(SDLK_x, SDL_SCANCODE_X);
        pressKey(SDLK_y, SDL_SCANCODE_Y);
        m.start();
        EXPECT_EQ(freezes, (std::vector<bool>{true, false}));
        // y is the first key read, which shows that x went to ending the question and Escape to
        // asking it.
        EXPECT_EQ(m.readKey(), "y") << "the key that went on was typed";
    }
    {
        SCOPED_TRACE("during the pause");
        Machine m;
        SdlOptions options;
        // This host is not made by open(), which would fill in the pause keys, so the test binds P
        // itself.
        options.bindings.pause = {*parseBinding("P")};
        options.onFreeze = [this](bool frozen) { freezes.push_back(frozen); };
        freezes.clear();
        auto h = makeSdlHost(options);
        m.attachHost(h.get());
        pressKey(SDLK_p, SDL_SCANCODE_P);
        // One Escape is enough here: the game is already frozen, so the key both ends the pause
        // and is typed.
        pressKey(SDLK_ESCAPE, SDL_SCANCODE_ESCAPE);
        m.start();  // would wait for ever if Escape left the game frozen
        EXPECT_EQ(freezes, (std::vector<bool>{true, false}));
        EXPECT_EQ(m.readKey(), escape);
    }
    {
        SCOPED_TRACE("confirm-quit = no");
        Machine m;
        SdlOptions options;
        // Without the question the first Escape is typed at once, and the run goes on without a
        // second press.
        options.confirmQuit = false;
        auto h = makeSdlHost(options);
        m.attachHost(h.get());
        pressKey(SDLK_ESCAPE, SDL_SCANCODE_ESCAPE);
        m.start();
        EXPECT_EQ(m.readKey(), escape);
    }
}

TEST_F(SdlHostTest, QuittingWhileFrozenGoesOnAndEnds) {
    open();
    pressKey(SDLK_PAUSE, SDL_SCANCODE_PAUSE);
    pushQuit();
    // The freeze and the quit are in the queue together, so the quit is met while the refresh is
    // held; it has to lift the freeze as well as request the end.
    refresh();  // would block for ever if the quit left the machine frozen
    EXPECT_EQ(freezes, (std::vector<bool>{true, false}));
    EXPECT_TRUE(machine.endRequested());
}

TEST_F(SdlHostTest, FullscreenTogglesWithF11AndAltEnterWithoutTypingThem) {
    open();
    SDL_Window* window = hostWindow();
    ASSERT_NE(window, nullptr);
    auto fullscreen = [window] {
        // SDL's desktop fullscreen flag is made of more than one bit, one of them shared with
        // plain fullscreen. The masked value is therefore compared with the whole flag; a test for
        // nonzero would accept either mode.
        return (SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN_DESKTOP) == SDL_WINDOW_FULLSCREEN_DESKTOP;
    };
    EXPECT_FALSE(fullscreen());
    pressKey(SDLK_F11, SDL_SCANCODE_F11);
    refresh();
    EXPECT_TRUE(fullscreen());
    pushKey(SDL_KEYDOWN, SDLK_LALT, SDL_SCANCODE_LALT, KMOD_LALT);
    // Enter alone would type character 13. With Alt held it toggles the window back instead, which
    // the empty key list at the end confirms.
    pressKey(SDLK_RETURN, SDL_SCANCODE_RETURN, KMOD_LALT);
    refresh();
    EXPECT_FALSE(fullscreen());
    EXPECT_TRUE(keysTyped().empty());
}

TEST_F(SdlHostTest, StartsFullscreenAndTitledWhenAsked) {
    SdlOptions options;
    options.fullscreen = true;
    open(options);
    SDL_Window* window = hostWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_STREQ(SDL_GetWindowTitle(window), "retrace");
    EXPECT_EQ(SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN_DESKTOP, Uint32(SDL_WINDOW_FULLSCREEN_DESKTOP));
}

TEST_F(SdlHostTest, F12AndF9AskTheRunAndThePanelsSayWhatItDid) {
    int videos = 0, shots = 0;
    SdlOptions options;
    options.toggleCapture = [&videos] { ++videos; };
    options.screenshot = [&shots] {
        ++shots;
        return std::string("Screenshot saved: ~/a.png");
    };
    open(options);
    pressKey(SDLK_F12, SDL_SCANCODE_F12);
    pushKey(SDL_KEYDOWN, SDLK_F12, SDL_SCANCODE_F12, KMOD_NONE, true);  // held: one screenshot
    pressKey(SDLK_F9, SDL_SCANCODE_F9);
    refresh();
    EXPECT_EQ(shots, 1);
    EXPECT_EQ(videos, 1);
    EXPECT_TRUE(keysTyped().empty());
}

TEST_F(SdlHostTest, WindowShowsThePaletteAsItStandsWhenPresented) {
    for (SdlRenderer renderer : {SdlRenderer::Own, SdlRenderer::Sdl}) {
        SCOPED_TRACE(renderer == SdlRenderer::Own ? "own renderer" : "SDL's renderer");
        SdlOptions options;
        // With this scale and shape the coordinates given to pixel() are those of the game's
        // screen, with no bars or scaling between them.
        options.scale = 1;
        options.aspect = false;  // a 320 × 200 window: one window pixel per screen pixel
        options.renderer = renderer;
        Machine m;
        auto h = makeSdlHost(options);
        m.attachHost(h.get());
        SDL_Window* window = hostWindow();
        ASSERT_NE(window, nullptr);
        SDL_Renderer* sdlRenderer = SDL_GetRenderer(window);
        // SDL_GetRenderer gives null for a window without an SDL renderer, so this proves that the
        // renderer asked for is the one in use. pixel() picks its way of reading by the same
        // pointer.
        ASSERT_EQ(sdlRenderer != nullptr, renderer == SdlRenderer::Sdl);
        auto pixel = [window, sdlRenderer](int x, int y) {
            Uint32 argb = 0;
            SDL_Rect one{x, y, 1, 1};
            if (sdlRenderer) {
                EXPECT_EQ(SDL_RenderReadPixels(sdlRenderer, &one, SDL_PIXELFORMAT_ARGB8888, &argb, 4), 0)
                    << SDL_GetError();
            } else {
                SDL_Surface* surface = SDL_GetWindowSurface(window);
                Uint8 r, g, b;
                // The pitch is in bytes and the pixels are read as 32-bit words, hence the
                // division by 4. SDL_GetRGB undoes the surface's own format, so both ways of
                // reading end in the same ARGB form.
                SDL_GetRGB(static_cast<Uint32*>(surface->pixels)[y * surface->pitch / 4 + x], surface->format, &r, &g,
                           &b);
                argb = 0xFF000000u | Uint32(r) << 16 | Uint32(g) << 8 | b;
            }
            return argb;
        };
        m.setDisplayMode();
        m.screen()[10 * SCREEN_WIDTH + 20] = 9;
        m.start();
        EXPECT_EQ(pixel(20, 10), 0xFF000000u);
        // Writing entry 9 through the DAC recolours its pixel at the next presentation.
        m.outPort(PORT_DAC_WRITE_INDEX, 9);
        // The DAC takes three writes for one entry, red, green and blue in that order: 63, 32, 0
        // become FFh, 82h, 00h.
        for (std::uint8_t level : {63, 32, 0}) m.outPort(PORT_DAC_DATA, level);
        // The window still shows the picture of the last presentation; the new colour appears
        // after the next waitRetrace().
        EXPECT_EQ(pixel(20, 10), 0xFF000000u);
        m.waitRetrace();
        EXPECT_EQ(pixel(20, 10), 0xFFFF8200u);
        EXPECT_EQ(pixel(21, 10), 0xFF000000u);
        // The pixel mask hides the entry again; the screen is black where index 9 & 0x06 = 0 shows entry 0.
        m.outPort(PORT_DAC_PIXEL_MASK, 0x06);
        m.waitRetrace();
        EXPECT_EQ(pixel(20, 10), 0xFF000000u);
    }
}

TEST_F(SdlHostTest, FatalErrorWaitsForAKey) {
    open();
    refresh();
    // The key must be queued before the call, which returns when a key comes; pushed afterwards,
    // it would never be reached.
    pressKey(SDLK_SPACE, SDL_SCANCODE_SPACE);
    host->fatalErrorShown("Illegal function call in test\nHit any key to return to system");
    // It returned: the key was taken (there is no message box without a display).
    SDL_Event left;
    // This looks at the queue without removing anything and asks for key presses alone, so the
    // release of Space may still be there without failing the test.
    EXPECT_EQ(SDL_PeepEvents(&left, 1, SDL_PEEKEVENT, SDL_KEYDOWN, SDL_KEYDOWN), 0);
}

TEST_F(SdlHostTest, TheGameRunsInTheWindow) {
    MachineConfig config;
    config.seed = 1;
    // The limit ends the run after 20 refreshes, so runProgram() returns without any input; the
    // summary checked at the end must name the same number.
    config.refreshLimit = 20;
    Machine m(config);
    SdlOptions options;
    options.verbose = true;
    auto h = makeSdlHost(options);
    m.attachHost(h.get());
    Game game(m);
    m.start();
    runProgram(game);
    EXPECT_TRUE(m.timeStopped());
    // The host writes its summary when it is destroyed, so the capture has to surround reset().
    // Nothing runs on the machine after that.
    testing::internal::CaptureStderr();
    h.reset();
    const std::string said = testing::internal::GetCapturedStderr();
    // rfind with position 0 can match at the very start alone, which makes this a test of how the
    // text begins.
    EXPECT_EQ(said.rfind("retrace: window (dummy, ", 0), 0u) << said;
    EXPECT_NE(said.find("): 20 refreshes, "), std::string::npos) << said;
}

}  // namespace
}  // namespace retrace
