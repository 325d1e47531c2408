// SPDX-License-Identifier: GPL-2.0-or-later
// The keyboard, the focus and the page's buttons, for as long as the page
// lives: the browser's events arrive here between the game's refreshes (the
// game is waiting for a frame then), are kept, and reach the machine's
// keyboard at the beginning of the next refresh, as the window host's do.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "machine/keyboard.hpp"

namespace retrace {

// Commands of the page's buttons (web/page.js), through retrace_page_command.
enum class PageCommand {
    TogglePause = 1,
    Proceed = 2,  // a click: start again after the end, dismiss the fatal error
};

class PageInput {
public:
    enum class Mode {
        Idle,     // nothing runs (loading, stopped, failed): the keys are the browser's
        Playing,  // a run: keys to the game, P pauses, a lost focus pauses
        Waiting,  // the run is over (or shows its fatal error): a key or a click goes on
    };

    // Listens to the window's key, focus and visibility events.
    PageInput();
    ~PageInput();
    PageInput(const PageInput&) = delete;
    PageInput& operator=(const PageInput&) = delete;

    // Entering Playing starts unpaused; entering Waiting forgets an earlier "go on".
    void setMode(Mode mode);
    // The keys come from a script or the autopilot: none reaches the game.
    void setScripted(bool scripted) { scripted_ = scripted; }

    // --- Playing ---
    // The shift-state byte of the keys held now.
    std::uint8_t shiftState() const;
    // The oldest key typed since the last call.
    std::optional<KeyCode> takeTyped();
    bool frozen() const { return freeze_ != 0; }
    // Why: "paused" (P, the button) or "the page lost the focus".
    std::string frozenReason() const;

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
    void setFrozen(unsigned reason, bool on);
    void goOn();

    Mode mode_ = Mode::Idle;
    bool scripted_ = false;
    std::vector<std::string> held_;  // DOM codes of the held keys that stand for shift-state bits
    std::deque<KeyCode> typed_;
    unsigned freeze_ = 0;
    bool proceed_ = false;
};

}  // namespace retrace
