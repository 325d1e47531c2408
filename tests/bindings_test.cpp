// SPDX-License-Identifier: GPL-2.0-or-later
// Key and gamepad bindings: their names, their lists and the shift-state
// bits they stand for.
#include <gtest/gtest.h>

#include <SDL.h>

#include "app/key_names.hpp"
#include "cli/setting_table.hpp"
#include "failure/failure.hpp"
#include "host/sdl/bindings.hpp"
#include "machine/keyboard.hpp"

namespace retrace {
namespace {

// Each name goes through parseBinding and back through bindingName. Letter case and outer spaces
// do not matter when reading, but one binding has a single written form: "left" and "Left" both
// come back as "Left". The last number of a Binding is the direction, which is -1 only for the
// negative half of an axis.
TEST(Bindings, NamesReadAndWriteBack) {
    struct Case {
        const char* name;
        Binding binding;
        const char* written;
    };
    using K = Binding::Kind;
    const Case cases[] = {
        {"Left", {K::Key, SDLK_LEFT, 1}, "Left"},
        {"left", {K::Key, SDLK_LEFT, 1}, "Left"},
        {"a", {K::Key, 'a', 1}, "A"},
        {"Z", {K::Key, 'z', 1}, "Z"},
        {" Keypad 4 ", {K::Key, SDLK_KP_4, 1}, "Keypad 4"},
        {"Right Ctrl", {K::Key, SDLK_RCTRL, 1}, "Right Ctrl"},
        {"space", {K::Key, SDLK_SPACE, 1}, "Space"},
        {"Comma", {K::Key, SDLK_COMMA, 1}, "comma"},
        {"hash", {K::Key, SDLK_HASH, 1}, "hash"},
        {"pad:a", {K::PadButton, SDL_CONTROLLER_BUTTON_A, 1}, "pad:a"},
        {"PAD:DPLeft", {K::PadButton, SDL_CONTROLLER_BUTTON_DPAD_LEFT, 1}, "pad:dpleft"},
        {"pad:leftx-", {K::PadAxis, SDL_CONTROLLER_AXIS_LEFTX, -1}, "pad:leftx-"},
        {"pad:righty+", {K::PadAxis, SDL_CONTROLLER_AXIS_RIGHTY, 1}, "pad:righty+"},
        {"pad:righttrigger", {K::PadAxis, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 1}, "pad:righttrigger"},
    };
    for (const Case& c : cases) {
        auto b = parseBinding(c.name);
        // This must stop the test on failure, because the lines below dereference b.
        ASSERT_TRUE(b) << c.name;
        EXPECT_EQ(*b, c.binding) << c.name;
        EXPECT_EQ(bindingName(*b), c.written);
        // Reading the written form again must give the same binding, even where it differs from
        // the input: "Z" is stored as 'z' and written as "Z".
        EXPECT_EQ(parseBinding(bindingName(*b)), b) << c.name;
    }
    // A stick axis needs a sign because it has two directions, so "pad:leftx" alone is refused. A
    // trigger takes no minus, and a button takes no sign at all.
    for (const char* bad : {"", "   ", "Bogus", "pad:", "pad:zz", "pad:leftx", "pad:lefttrigger-", "pad:a+"})
        EXPECT_FALSE(parseBinding(bad)) << bad;
}

TEST(Bindings, ListsSkipRepeatsAndNameTheirFaults) {
    const SdlBindingNames names;
    // Repeats are found by what a name stands for, not by its spelling: "A" is dropped as a repeat
    // of "a", and the rest keep their order.
    EXPECT_EQ(bindingNamesText(parseBindingNames(" a ,Left, A, pad:b ", names)), "A, Left, pad:b");
    // A blank list is valid and binds nothing, unlike the empty name that a stray comma leaves in
    // the cases below.
    EXPECT_TRUE(parseBindingNames("  ", names).empty());
    const std::string listed = "; retrace --list-keys shows the names";
    // The texts are std::string so that one of them can hold a zero byte in the middle. Bytes that
    // cannot be shown appear in the message as \x and two hex digits.
    for (auto [text, message] :
         {std::pair<std::string, std::string>{"a,", "an empty name in the list (the comma key is written comma)"},
          {",", "an empty name in the list (the comma key is written comma)"},
          {"a, wat", "'wat' is not a key name or a pad: control" + listed},
          {"Enter", "'Enter' is not a key name or a pad: control (the key is called Return)" + listed},
          // Not UTF-8: SDL would read a letter into it, and the list would not read back the same.
          {"\xC1\x02,b", "'\\xC1\\x02' is not a key name or a pad: control" + listed},
          {std::string("a\0b", 3), "'a\\x00b' is not a key name or a pad: control" + listed}}) {
        try {
            parseBindingNames(text, names);
            // Reached only if the bad list was accepted, since a refusal leaves the try block
            // first.
            ADD_FAILURE() << text;
        } catch (const Refusal& e) {
            EXPECT_EQ(std::string(e.what()), message);
        }
    }
    // Every name the keyboard and the pads have reads back as itself, so a written list reads back the same.
    const std::string all = names.listing();
    // The line breaks on both sides match a whole line. These two checks also fail on an empty
    // listing, which the loop below would pass without testing anything.
    EXPECT_NE(all.find("\nReturn\n"), std::string::npos);
    EXPECT_NE(all.find("\npad:leftx-\n"), std::string::npos);
    // The condition sets end before the body reads it. Each name runs from at up to the next line
    // break, and at then skips that break.
    for (std::size_t at = 0, end; (end = all.find('\n', at)) != std::string::npos; at = end + 1) {
        const std::string name = all.substr(at, end - at);
        EXPECT_EQ(names.canonical(name), name);
    }
}

BindingSettings originalKeys() {
    BindingSettings b;
    // Only the key set changes, so every other setting keeps its default.
    b.keys = KeySet::Original;
    return b;
}

TEST(Bindings, KeysGiveTheBitsOfTheirActions) {
    // The arrows and Space by default; --keys original turns them off.
    const Bindings original = bindingsOf(originalKeys()), arrows = bindingsOf(BindingSettings{});
    // The original keys are not bindings: they always work, in the host.
    for (int key : {int(SDLK_LEFT), int(SDLK_RIGHT), int(SDLK_SPACE), int(SDLK_RCTRL), int('a')})
        EXPECT_EQ(shiftBitsForKey(original, key), 0) << key;
    // Left stands for the Ctrl bit, right for the Alt bit and fire for the right Shift bit.
    EXPECT_EQ(shiftBitsForKey(arrows, SDLK_LEFT), SHIFT_BIT_CTRL);
    EXPECT_EQ(shiftBitsForKey(arrows, SDLK_RIGHT), SHIFT_BIT_ALT);
    EXPECT_EQ(shiftBitsForKey(arrows, SDLK_SPACE), SHIFT_BIT_RIGHT);
    // One key may stand for two actions.
    Bindings both = original;
    both.left = bindingListOf("x");
    both.fire = bindingListOf("x, Up");
    // The bits of all matching actions are combined, so x, listed under left and fire, gives both.
    EXPECT_EQ(shiftBitsForKey(both, 'x'), SHIFT_BIT_CTRL | SHIFT_BIT_RIGHT);
    EXPECT_EQ(shiftBitsForKey(both, SDLK_UP), SHIFT_BIT_RIGHT);
}

TEST(Bindings, PadsMoveByDpadAndStickPastTheDeadZoneAndFireWithAOrB) {
    const Bindings b = bindingsOf(BindingSettings{});
    struct Case {
        // -1 stands for no button pressed.
        int button = -1;
        int leftX = 0;
        std::uint8_t bits;
    };
    const Case cases[] = {
        {-1, 0, 0},
        {SDL_CONTROLLER_BUTTON_DPAD_LEFT, 0, SHIFT_BIT_CTRL},
        {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, 0, SHIFT_BIT_ALT},
        {SDL_CONTROLLER_BUTTON_A, 0, SHIFT_BIT_RIGHT},
        {SDL_CONTROLLER_BUTTON_B, 0, SHIFT_BIT_RIGHT},
        {SDL_CONTROLLER_BUTTON_X, 0, 0},
        {SDL_CONTROLLER_BUTTON_START, 0, 0},  // Start and Back type keys instead
        {-1, -STICK_DEAD_ZONE, 0},
        {-1, -STICK_DEAD_ZONE - 1, SHIFT_BIT_CTRL},
        {-1, -32768, SHIFT_BIT_CTRL},
        {-1, STICK_DEAD_ZONE, 0},
        {-1, STICK_DEAD_ZONE + 1, SHIFT_BIT_ALT},
        {SDL_CONTROLLER_BUTTON_A, 32767, SHIFT_BIT_ALT | SHIFT_BIT_RIGHT},
    };
    for (const Case& c : cases) {
        PadState pad;
        // The guard keeps -1 from becoming a huge index in the cast.
        if (c.button >= 0) pad.buttons[std::size_t(c.button)] = true;
        pad.axes[SDL_CONTROLLER_AXIS_LEFTX] = c.leftX;
        // The dead zone includes its edges: a stick at exactly STICK_DEAD_ZONE either way gives
        // nothing, and one step further gives a move.
        EXPECT_EQ(shiftBitsForPad(b, pad), c.bits) << c.button << " " << c.leftX;
    }
    // The other stick and the triggers do nothing until bound.
    PadState other;
    other.axes[SDL_CONTROLLER_AXIS_RIGHTX] = -32768;
    other.axes[SDL_CONTROLLER_AXIS_TRIGGERRIGHT] = 32767;
    EXPECT_EQ(shiftBitsForPad(b, other), 0);
    Bindings trigger = b;
    // This replaces the fire list in the copy only. The right stick is still pushed fully left
    // here and must go on adding nothing.
    trigger.fire = bindingListOf("pad:righttrigger");
    EXPECT_EQ(shiftBitsForPad(trigger, other), SHIFT_BIT_RIGHT);
}

}  // namespace
}  // namespace retrace
