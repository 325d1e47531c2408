// SPDX-License-Identifier: GPL-2.0-or-later
// The keyboard, the focus and the page's buttons, for as long as the page
// lives: the browser's events arrive here between the game's refreshes (the
// game is waiting for a frame then). The port's own keys, the focus and the
// pause button go to the port's controller of the run that plays; the rest
// is kept and reaches the machine's keyboard at the beginning of the next
// refresh, as the window host's keys do.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "host/web/web_keys.hpp"
#include "machine/keyboard.hpp"
#include "port/controller.hpp"
#include "port/shift_latch.hpp"

namespace retrace {

// Commands of the page's buttons (web/page.js), through retrace_page_command.
enum class PageCommand {
    TogglePause = 1,
    Proceed = 2,  // a click: start again after the end, dismiss the fatal error
};

// The page's touch controls (and the gamepads), through retrace_page_control:
// each is held down and let go as a key is.
enum class PageControl {
    Left = 1,  // the cannon's keys: the game sees the original key held
    Right = 2,
    Fire = 3,
    Pause = 4,   // the pause key
    Tap = 5,     // a tap on the picture: a key typed (it starts a game, goes on after the end)
    Rewind = 6,  // the rewind key: held, the game goes back in time; let go, it plays on
    Save = 7,    // the save-state key: the quick state saved
    Load = 8,    // the load-state key: the quick state loaded
};

// The page's clock (performance.now()) as the port's time.
Nanos pageTime();

class PageInput {
public:
    enum class Mode {
        Idle,     // nothing runs (loading, stopped, failed): the keys are the browser's
        Playing,  // a run: the keys to the port and the game
        Waiting,  // the run is over (or shows its fatal error): a key or a click goes on
    };

    // Listens to the window's key, focus and visibility events.
    PageInput();
    ~PageInput();
    PageInput(const PageInput&) = delete;
    PageInput& operator=(const PageInput&) = delete;

    // The keys as the settings bind them.
    void setKeys(PageKeys keys) { keys_ = std::move(keys); }
    const PageKeys& keys() const { return keys_; }

    // Entering Playing forgets the keys typed before; entering Waiting forgets an earlier "go on".
    void setMode(Mode mode);
    // The controller of the run that plays, told of the page's state as it
    // stands; nothing: none (between runs).
    void attach(PortController* controller);

    // --- Playing ---
    // The shift-state byte the game sees at the beginning of a refresh: the
    // keys and controls held now, and those pressed and let go since the
    // last refresh.
    std::uint8_t takeShiftState();
    // The oldest key typed since the last call.
    std::optional<KeyCode> takeTyped();
    // A key typed as if from the keyboard (the controller's Escape).
    void type(KeyCode key);

    // --- Waiting ---
    bool proceed() const { return proceed_; }

    void command(PageCommand command);
    // A touch control held down or let go.
    void control(PageControl control, bool down);
    // The gamepads' controls held now, by name ("pad:a,pad:leftx-"). Start
    // (and a control bound to the pause) starts a game on the attract
    // screen, pauses or goes on in one, and plays again after the end.
    void padControls(std::string_view names);

private:
    static int onKeyDown(int type, const void* event, void* self);
    static int onKeyUp(int type, const void* event, void* self);
    static int onBlur(int type, const void* event, void* self);
    static int onFocus(int type, const void* event, void* self);
    static int onVisibility(int type, const void* event, void* self);

    void keyDown(const std::string& key, const std::string& code, bool alt, bool meta, bool repeat, bool* holdBack);
    void goOn();

    PageKeys keys_;
    Mode mode_ = Mode::Idle;
    PortController* controller_ = nullptr;
    bool hidden_ = false;            // the tab is in the background
    std::vector<std::string> held_;  // DOM codes of the held keys that stand for shift-state bits
    std::uint8_t controlBits_ = 0;   // the shift-state bits of the controls held
    std::vector<std::string> pads_;  // the gamepad controls held
    std::uint8_t padBits_ = 0;
    ShiftLatch latch_;
    std::deque<KeyCode> typed_;
    bool proceed_ = false;
};

}  // namespace retrace
