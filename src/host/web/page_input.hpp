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

namespace retrace {

// Commands of the page's buttons (web/page.js), through retrace_page_command.
enum class PageCommand {
    TogglePause = 1,
    Proceed = 2,  // a click: start again after the end, dismiss the fatal error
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
    // The shift-state byte of the keys held now.
    std::uint8_t shiftState() const;
    // The oldest key typed since the last call.
    std::optional<KeyCode> takeTyped();
    // A key typed as if from the keyboard (the controller's Escape).
    void type(KeyCode key);

    // --- Waiting ---
    bool proceed() const { return proceed_; }

    void command(PageCommand command);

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
    std::deque<KeyCode> typed_;
    bool proceed_ = false;
};

}  // namespace retrace
