// SPDX-License-Identifier: GPL-2.0-or-later
#include "host/web/page_input.hpp"

#include <emscripten/html5.h>

#include <algorithm>

#include "host/web/page_bridge.hpp"
#include "port/key_table.hpp"

namespace retrace {

namespace {

// More typed keys than a refresh could ever bring are dropped: the BIOS
// buffer holds 15.
constexpr std::size_t TYPED_LIMIT = 32;

// The constructor and the destructor name the same event target through this, so that what one
// registers the other takes away.
const char* const WINDOW = EMSCRIPTEN_EVENT_TARGET_WINDOW;

}  // namespace

// The page counts in milliseconds with a fraction and the port in whole nanoseconds: 16.5 becomes
// 16500000.
Nanos pageTime() { return Nanos(std::int64_t(page::now() * 1e6)); }

// Each registration hands the browser side a bare `this`, which comes back as `self` in the static
// handlers. The object must therefore stay where it is until the destructor has run, and it cannot
// be copied. The lambdas capture nothing, so that they convert to plain function pointers.
PageInput::PageInput() {
    emscripten_set_keydown_callback(WINDOW, this, true, [](int t, const EmscriptenKeyboardEvent* e, void* s) {
        return EM_BOOL(onKeyDown(t, e, s));
    });
    emscripten_set_keyup_callback(
        WINDOW, this, true, [](int t, const EmscriptenKeyboardEvent* e, void* s) { return EM_BOOL(onKeyUp(t, e, s)); });
    // The window's own focus only (not captured: an element's focus moving
    // inside the page is no loss of focus).
    emscripten_set_blur_callback(
        WINDOW, this, false, [](int t, const EmscriptenFocusEvent* e, void* s) { return EM_BOOL(onBlur(t, e, s)); });
    emscripten_set_focus_callback(
        WINDOW, this, false, [](int t, const EmscriptenFocusEvent* e, void* s) { return EM_BOOL(onFocus(t, e, s)); });
    emscripten_set_visibilitychange_callback(this, true, [](int t, const EmscriptenVisibilityChangeEvent* e, void* s) {
        return EM_BOOL(onVisibility(t, e, s));
    });
    // A page can be opened in a background tab, and no event tells of a state that was there
    // before the listener. It is read once here; if the call fails, the page counts as visible.
    EmscriptenVisibilityChangeEvent visibility;
    hidden_ = emscripten_get_visibility_status(&visibility) == EMSCRIPTEN_RESULT_SUCCESS && visibility.hidden;
}

// A null callback removes the listener. Without this a later event would reach a handler with a
// pointer to a destroyed object.
PageInput::~PageInput() {
    emscripten_set_keydown_callback(WINDOW, nullptr, true, nullptr);
    emscripten_set_keyup_callback(WINDOW, nullptr, true, nullptr);
    emscripten_set_blur_callback(WINDOW, nullptr, false, nullptr);
    emscripten_set_focus_callback(WINDOW, nullptr, false, nullptr);
    emscripten_set_visibilitychange_callback(nullptr, true, nullptr);
}

// Only what was typed or latched is dropped on entering Playing; held_, controlBits_ and padBits_
// stay, so a key held down through the change still counts in the new run. Entering Waiting must
// clear proceed_, or an earlier "go on" would end the new wait at once.
void PageInput::setMode(Mode mode) {
    mode_ = mode;
    if (mode == Mode::Playing) {
        typed_.clear();
        latch_.clear();
    }
    if (mode == Mode::Waiting) proceed_ = false;
}

// The pointer is not owned: the host attaches its controller and attaches nullptr before that
// controller goes. A new controller is told at once only of a hidden page; later changes reach it
// through onVisibility().
void PageInput::attach(PortController* controller) {
    controller_ = controller;
    if (controller_ && hidden_) controller_->hidden(true);
}

// Keyboard, touch controls and gamepads keep their bits apart and are joined only here, so letting
// go a touch control does not release the same bit held by a key. A press that came and went
// between two refreshes is in none of the three; latch_ brings it.
std::uint8_t PageInput::takeShiftState() {
    std::uint8_t bits = controlBits_ | padBits_;
    for (const auto& code : held_) bits |= keys_.shiftBits(code);
    return latch_.take(bits);
}

std::optional<KeyCode> PageInput::takeTyped() {
    if (typed_.empty()) return std::nullopt;
    KeyCode key = typed_.front();
    typed_.pop_front();
    return key;
}

// When the queue is full the new key is dropped and the older ones keep their order.
void PageInput::type(KeyCode key) {
    if (typed_.size() < TYPED_LIMIT) typed_.push_back(key);
}

// TogglePause does nothing outside Playing, and goOn() itself ignores a Proceed outside Waiting,
// so the page may send either at any time.
void PageInput::command(PageCommand command) {
    switch (command) {
    case PageCommand::TogglePause:
        if (mode_ == Mode::Playing && controller_) controller_->togglePause();
        break;
    case PageCommand::Proceed:
        goOn();
        break;
    }
}

// Left, Right and Fire leave the switch with their bit and are recorded at the end; the other
// controls act on the controller or the mode and return from inside it.
void PageInput::control(PageControl control, bool down) {
    std::uint8_t bit = 0;
    switch (control) {
    case PageControl::Left:
        bit = SHIFT_BIT_CTRL;
        break;
    case PageControl::Right:
        bit = SHIFT_BIT_ALT;
        break;
    case PageControl::Fire:
        bit = SHIFT_BIT_RIGHT;
        break;
    case PageControl::Pause:
        if (down) command(PageCommand::TogglePause);
        return;
    case PageControl::Rewind:
        // As the keyboard's rewind key, through the same controller.
        if (!controller_) return;
        // A release is passed on in every mode but a press only in Playing, so that a control let
        // go after the mode changed is not left held in the controller.
        if (!down) {
            controller_->keyUp(PortKey::Rewind);
        } else if (mode_ == Mode::Playing) {
            controller_->keyDown(PortKey::Rewind, false, pageTime());
            page::wake();
        }
        return;
    case PageControl::Save:
    case PageControl::Load: {
        // As the keyboard's keys: a press does it once.
        const PortKey key = control == PageControl::Save ? PortKey::SaveState : PortKey::LoadState;
        if (!controller_) return;
        if (!down) {
            controller_->keyUp(key);
        } else if (mode_ == Mode::Playing) {
            controller_->keyDown(key, false, pageTime());
            page::wake();
        }
        return;
    }
    case PageControl::Tap:
        if (!down) return;
        if (mode_ == Mode::Waiting) {
            goOn();
        } else if (mode_ == Mode::Playing && controller_) {
            // As the Return key: the game has it unless the port takes it
            // (the first Escape's question: any other key goes on).
            if (controller_->keyDown(PortKey::None, false, pageTime()))
                if (auto typed = keyCodeForBrowserKey("Enter")) type(*typed);
            // The host may be asleep in waitEvent() while the game is frozen; waking it lets it
            // ask the controller again.
            page::wake();
        }
        return;
    }
    // The held bit is kept in any mode, but a press is latched only in Playing.
    if (down) {
        controlBits_ |= bit;
        if (mode_ == Mode::Playing) latch_.pressed(bit);
    } else {
        controlBits_ &= std::uint8_t(~bit);
    }
}

// `names` is the whole list held now, not a change. Presses are found by comparing it with pads_,
// the list of the call before: "pad:a,pad:start" after "pad:a" makes only pad:start new.
void PageInput::padControls(std::string_view names) {
    std::vector<std::string> held;
    while (!names.empty()) {
        const std::size_t comma = names.find(',');
        // An empty name is skipped: "pad:a,,pad:b" gives two names.
        if (comma != 0) held.emplace_back(names.substr(0, comma));
        names = comma == std::string_view::npos ? std::string_view{} : names.substr(comma + 1);
    }
    for (const std::string& name : held) {
        if (std::find(pads_.begin(), pads_.end(), name) != pads_.end()) continue;  // held before
        if (name != "pad:start" && !keys_.padPauses(name)) continue;
        // One press does one thing, by the state it finds: it goes on after the end, taps to start
        // a game on a running attract screen, and otherwise toggles the pause, which also covers a
        // frozen attract screen.
        if (mode_ == Mode::Waiting) goOn();
        else if (mode_ == Mode::Playing && controller_ && controller_->attract() && !controller_->frozen())
            control(PageControl::Tap, true);
        else command(PageCommand::TogglePause);
    }
    const std::uint8_t bits = keys_.padBits(held);
    // Only bits that were not set before are latched: with padBits_ 01 and bits 11, 11 & ~01
    // leaves 10. So padBits_ may be replaced only after this line, and pads_ only after the loop
    // above.
    if (mode_ == Mode::Playing) latch_.pressed(std::uint8_t(bits & ~padBits_));
    padBits_ = bits;
    pads_ = std::move(held);
}

// Works once for each wait, until setMode(Waiting) clears the flag. The flag is set before the
// wake, because the woken host looks at proceed() and would sleep again if it were still false.
void PageInput::goOn() {
    if (mode_ != Mode::Waiting || proceed_) return;
    proceed_ = true;
    page::wake();
}

void PageInput::keyDown(const std::string& key, const std::string& code, bool alt, bool meta, bool repeat,
                        bool* holdBack) {
    *holdBack = keys_.holdBack(key, code, meta);
    // Called ahead of all the early returns, so that a key pressed in any mode can let the page
    // start its sound.
    page::audioGesture();
    // A held key repeats its keydown event; the search keeps the code in held_ once and latches
    // the press once.
    if (keys_.shiftBits(code) != 0 && std::find(held_.begin(), held_.end(), code) == held_.end()) {
        held_.push_back(code);
        if (mode_ == Mode::Playing) latch_.pressed(keys_.shiftBits(code));
    }
    const PortKey port = keys_.portKey(code, alt);
    switch (mode_) {
    case Mode::Idle:
        *holdBack = false;
        return;
    case Mode::Waiting:
        // Repeats are ignored here, so a key still held down from the end of a game does not start
        // the next one by itself.
        if (port == PortKey::Fullscreen && !repeat) page::toggleFullscreen();
        else if (!repeat && keyCodeForBrowserKey(key)) goOn();
        return;
    case Mode::Playing:
        break;
    }
    if (!controller_) return;
    // Repeats too, as the BIOS's typematic would put them.
    if (controller_->keyDown(port, repeat, pageTime()))
        if (auto typed = keyCodeForBrowserKey(key)) type(*typed);
    // The port's answer (a pause, a message) shows at the host's next frame,
    // or at once if it waits for it.
    page::wake();
}

// Returning true keeps the browser from its own action for the key.
int PageInput::onKeyDown(int, const void* event, void* self) {
    const auto* e = static_cast<const EmscriptenKeyboardEvent*>(event);
    bool holdBack = false;
    static_cast<PageInput*>(self)->keyDown(e->key, e->code, e->altKey, e->metaKey, e->repeat, &holdBack);
    return holdBack;
}

int PageInput::onKeyUp(int, const void* event, void* self) {
    const auto* e = static_cast<const EmscriptenKeyboardEvent*>(event);
    auto* input = static_cast<PageInput*>(self);
    const std::string code = e->code;
    // Done in every mode and without a controller too, or a key let go between two runs would
    // count as held in the next.
    std::erase(input->held_, code);
    if (input->controller_) input->controller_->keyUp(input->keys_.portKey(code, false));
    // Alt let go alone would open the menu bar.
    return input->mode_ != Mode::Idle && (input->keys_.shiftBits(code) != 0 || std::string(e->key) == "Alt");
}

// Only the held state is dropped; keys already typed or latched still reach the next refresh. With
// pads_ empty, a gamepad control that is still held counts as newly pressed at the next
// padControls().
int PageInput::onBlur(int, const void*, void* self) {
    auto* input = static_cast<PageInput*>(self);
    // The keys are no longer seen going up: count them all released.
    input->held_.clear();
    input->controlBits_ = 0;
    input->padBits_ = 0;
    input->pads_.clear();
    if (input->controller_) input->controller_->focus(false);
    return 0;
}

// Nothing held is restored here: a key still down counts again from its next keydown event, which
// may be a repeat.
int PageInput::onFocus(int, const void*, void* self) {
    auto* input = static_cast<PageInput*>(self);
    if (input->controller_) input->controller_->focus(true);
    return 0;
}

int PageInput::onVisibility(int, const void* event, void* self) {
    const auto* e = static_cast<const EmscriptenVisibilityChangeEvent*>(event);
    auto* input = static_cast<PageInput*>(self);
    // Kept even when no controller is attached, for attach() to tell the next one.
    input->hidden_ = e->hidden != 0;
    if (input->controller_) input->controller_->hidden(input->hidden_);
    return 0;
}

}  // namespace retrace
