// SPDX-License-Identifier: GPL-2.0-or-later
// Gamepads through SDL's virtual joysticks: plugged in and out, their
// controls as the shift-state bits, Start and Back as typed keys.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdlib>
#include <vector>

#include "app/key_names.hpp"
#include "host/sdl/gamepad.hpp"
#include "host/sdl/sdl_host.hpp"
#include "machine/keyboard.hpp"
#include "machine/machine.hpp"

namespace retrace {
namespace {

// A virtual game controller with every button and axis.
class VirtualPad {
public:
    VirtualPad() {
        SDL_VirtualJoystickDesc desc{};
        desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
        desc.naxes = SDL_CONTROLLER_AXIS_MAX;
        desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
        desc.name = "retrace test pad";
        index_ = SDL_JoystickAttachVirtualEx(&desc);
        if (index_ >= 0) joystick_ = SDL_JoystickOpen(index_);
        if (joystick_) id_ = SDL_JoystickInstanceID(joystick_);
    }
    ~VirtualPad() { unplug(); }
    bool ok() const { return joystick_ != nullptr; }
    void press(SDL_GameControllerButton b, bool down) { SDL_JoystickSetVirtualButton(joystick_, b, down ? 1 : 0); }
    void move(SDL_GameControllerAxis a, int value) { SDL_JoystickSetVirtualAxis(joystick_, a, Sint16(value)); }
    void unplug() {
        if (joystick_) SDL_JoystickClose(joystick_);
        joystick_ = nullptr;
        if (id_ >= 0) {
            // Detaching takes the device's index, which may have moved.
            for (int i = 0; i < SDL_NumJoysticks(); ++i)
                if (SDL_JoystickGetDeviceInstanceID(i) == id_) SDL_JoystickDetachVirtual(i);
        }
        id_ = -1;
    }

private:
    int index_ = -1;
    SDL_Joystick* joystick_ = nullptr;
    SDL_JoystickID id_ = -1;
};

class GamepadTest : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        // SDL's own drivers would find real pads on the test machine.
        SDL_SetHint(SDL_HINT_JOYSTICK_HIDAPI, "0");
        pads_ = std::make_unique<Gamepads>();
    }
    void TearDown() override { pads_.reset(); }

    // Pumps SDL's events through the gamepads, as the host does every refresh.
    std::vector<KeyCode> pump() {
        std::vector<KeyCode> typed;
        SDL_Event event;
        SDL_PumpEvents();
        while (SDL_PollEvent(&event))
            if (auto key = pads_->handleEvent(event)) typed.push_back(*key);
        return typed;
    }
    std::uint8_t bits() { return pads_->shiftBits(bindings_); }

    std::unique_ptr<Gamepads> pads_;
    Bindings bindings_ = bindingsOf(BindingSettings{});
};

TEST_F(GamepadTest, PluggedInPadMovesFiresAndTypesUntilUnplugged) {
    VirtualPad pad;
    ASSERT_TRUE(pad.ok()) << SDL_GetError();
    pump();
    ASSERT_EQ(pads_->count(), 1u);
    EXPECT_EQ(bits(), 0);

    pad.press(SDL_CONTROLLER_BUTTON_A, true);
    pump();
    EXPECT_EQ(bits(), SHIFT_BIT_RIGHT);
    pad.press(SDL_CONTROLLER_BUTTON_A, false);
    pad.press(SDL_CONTROLLER_BUTTON_DPAD_LEFT, true);
    pump();
    EXPECT_EQ(bits(), SHIFT_BIT_CTRL);
    pad.press(SDL_CONTROLLER_BUTTON_DPAD_LEFT, false);

    // The stick, past its dead zone only.
    pad.move(SDL_CONTROLLER_AXIS_LEFTX, STICK_DEAD_ZONE / 2);
    pump();
    EXPECT_EQ(bits(), 0);
    pad.move(SDL_CONTROLLER_AXIS_LEFTX, 30000);
    pad.press(SDL_CONTROLLER_BUTTON_B, true);
    pump();
    EXPECT_EQ(bits(), SHIFT_BIT_ALT | SHIFT_BIT_RIGHT);
    pad.move(SDL_CONTROLLER_AXIS_LEFTX, 0);
    pad.press(SDL_CONTROLLER_BUTTON_B, false);

    // Start types Space, Back types Escape, once a press.
    pad.press(SDL_CONTROLLER_BUTTON_START, true);
    std::vector<KeyCode> typed = pump();
    pad.press(SDL_CONTROLLER_BUTTON_START, false);
    pad.press(SDL_CONTROLLER_BUTTON_BACK, true);
    for (KeyCode k : pump()) typed.push_back(k);
    pad.press(SDL_CONTROLLER_BUTTON_BACK, false);
    for (KeyCode k : pump()) typed.push_back(k);
    EXPECT_EQ(typed, (std::vector<KeyCode>{*keyCodeByName("space"), *keyCodeByName("esc")}));
    EXPECT_EQ(bits(), 0);

    // Unplugged while fire is held: nothing is held any more.
    pad.press(SDL_CONTROLLER_BUTTON_A, true);
    pump();
    EXPECT_EQ(bits(), SHIFT_BIT_RIGHT);
    pad.unplug();
    pump();
    EXPECT_EQ(pads_->count(), 0u);
    EXPECT_EQ(bits(), 0);
}

TEST_F(GamepadTest, BindingsChooseTheControlsAndTwoPadsCount) {
    VirtualPad one, two;
    ASSERT_TRUE(one.ok() && two.ok()) << SDL_GetError();
    pump();
    ASSERT_EQ(pads_->count(), 2u);
    bindings_.fire = bindingListOf("pad:x, pad:righttrigger");
    bindings_.left = bindingListOf("pad:leftshoulder");
    one.press(SDL_CONTROLLER_BUTTON_A, true);          // no longer fires
    one.press(SDL_CONTROLLER_BUTTON_DPAD_LEFT, true);  // no longer moves
    pump();
    EXPECT_EQ(bits(), 0);
    two.move(SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 32767);
    one.press(SDL_CONTROLLER_BUTTON_LEFTSHOULDER, true);
    pump();
    EXPECT_EQ(bits(), SHIFT_BIT_RIGHT | SHIFT_BIT_CTRL);
}

// --- in the window host, on SDL's dummy video driver ---

void pushKey(Uint32 type, SDL_Keycode key, SDL_Scancode scancode) {
    SDL_Event e{};
    e.type = type;
    e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.sym = key;
    e.key.keysym.scancode = scancode;
    ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
}

class HostInput : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        SDL_SetHint(SDL_HINT_JOYSTICK_HIDAPI, "0");
        // The dummy window never has the focus; the pads play all the same.
        SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    }
    void open(SdlOptions options) {
        options.focusPause = false;
        host = makeSdlHost(options);
        machine.attachHost(host.get());
        machine.start();
    }
    // The next refresh, which gathers the events so far; its shift state.
    std::uint8_t refresh() {
        machine.waitRetrace();
        return machine.keyboard().shiftState();
    }
    std::vector<std::string> typed() {
        std::vector<std::string> keys;
        for (auto k = machine.keyboard().take(); k; k = machine.keyboard().take()) keys.push_back(keyName(*k));
        return keys;
    }

    Machine machine;
    std::unique_ptr<Host> host;
};

TEST_F(HostInput, BoundKeysAndPadsHoldBesideTheOriginalsAndTypeTheirKeys) {
    SdlOptions options;
    BindingSettings original;
    original.keys = KeySet::Original;
    options.bindings = bindingsOf(original);
    options.bindings.fire.push_back(*parseBinding("z"));
    open(options);
    VirtualPad pad;
    ASSERT_TRUE(pad.ok()) << SDL_GetError();
    EXPECT_EQ(refresh(), 0);

    // A bound key fires and still types its own key.
    pushKey(SDL_KEYDOWN, 'z', SDL_SCANCODE_Z);
    pushKey(SDL_KEYDOWN, SDLK_LCTRL, SDL_SCANCODE_LCTRL);
    EXPECT_EQ(refresh(), SHIFT_BIT_RIGHT | SHIFT_BIT_CTRL);
    EXPECT_EQ(typed(), std::vector<std::string>{"z"});
    pushKey(SDL_KEYUP, 'z', SDL_SCANCODE_Z);
    EXPECT_EQ(refresh(), SHIFT_BIT_CTRL);
    pushKey(SDL_KEYUP, SDLK_LCTRL, SDL_SCANCODE_LCTRL);
    // Without --keys arrows, the arrows only type.
    pushKey(SDL_KEYDOWN, SDLK_LEFT, SDL_SCANCODE_LEFT);
    EXPECT_EQ(refresh(), 0);
    pushKey(SDL_KEYUP, SDLK_LEFT, SDL_SCANCODE_LEFT);
    EXPECT_EQ(typed(), std::vector<std::string>{"left"});

    // The pad, plugged in while the game runs.
    pad.press(SDL_CONTROLLER_BUTTON_DPAD_RIGHT, true);
    pad.press(SDL_CONTROLLER_BUTTON_A, true);
    EXPECT_EQ(refresh(), SHIFT_BIT_ALT | SHIFT_BIT_RIGHT);
    pad.press(SDL_CONTROLLER_BUTTON_DPAD_RIGHT, false);
    pad.press(SDL_CONTROLLER_BUTTON_A, false);
    pad.press(SDL_CONTROLLER_BUTTON_START, true);
    EXPECT_EQ(refresh(), 0);
    EXPECT_EQ(typed(), std::vector<std::string>{"space"});
    pad.press(SDL_CONTROLLER_BUTTON_START, false);
    refresh();
}

TEST_F(HostInput, ScriptedInputLeavesThePadsAndBoundKeysAlone) {
    SdlOptions options;
    options.scriptedInput = true;
    options.bindings.fire.push_back(*parseBinding("z"));
    open(options);
    VirtualPad pad;
    ASSERT_TRUE(pad.ok()) << SDL_GetError();
    machine.keyboard().setShiftState(SHIFT_BIT_ALT);  // as the script holds it
    refresh();
    pad.press(SDL_CONTROLLER_BUTTON_A, true);
    pad.press(SDL_CONTROLLER_BUTTON_BACK, true);
    pushKey(SDL_KEYDOWN, 'z', SDL_SCANCODE_Z);
    EXPECT_EQ(refresh(), SHIFT_BIT_ALT);
    EXPECT_TRUE(typed().empty());
}

}  // namespace
}  // namespace retrace
