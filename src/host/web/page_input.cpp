// SPDX-License-Identifier: GPL-2.0-or-later
#include "host/web/page_input.hpp"

#include <emscripten/html5.h>

#include <algorithm>

#include "host/web/page_bridge.hpp"
#include "host/web/web_keys.hpp"

namespace retrace {

namespace {

// Why the game stands still; it goes on when no reason is left.
constexpr unsigned FREEZE_PAUSE = 1;   // P, Pause or the button
constexpr unsigned FREEZE_FOCUS = 2;   // the page lost the focus
constexpr unsigned FREEZE_HIDDEN = 4;  // the tab is in the background

// More typed keys than a refresh could ever bring are dropped: the BIOS
// buffer holds 15.
constexpr std::size_t TYPED_LIMIT = 32;

const char* const WINDOW = EMSCRIPTEN_EVENT_TARGET_WINDOW;

}  // namespace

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
    EmscriptenVisibilityChangeEvent visibility;
    if (emscripten_get_visibility_status(&visibility) == EMSCRIPTEN_RESULT_SUCCESS && visibility.hidden)
        freeze_ |= FREEZE_HIDDEN;
}

PageInput::~PageInput() {
    emscripten_set_keydown_callback(WINDOW, nullptr, true, nullptr);
    emscripten_set_keyup_callback(WINDOW, nullptr, true, nullptr);
    emscripten_set_blur_callback(WINDOW, nullptr, false, nullptr);
    emscripten_set_focus_callback(WINDOW, nullptr, false, nullptr);
    emscripten_set_visibilitychange_callback(nullptr, true, nullptr);
}

void PageInput::setMode(Mode mode) {
    mode_ = mode;
    if (mode == Mode::Playing) {
        freeze_ &= ~FREEZE_PAUSE;
        typed_.clear();
    }
    if (mode == Mode::Waiting) proceed_ = false;
}

std::uint8_t PageInput::shiftState() const {
    std::uint8_t bits = 0;
    for (const auto& code : held_) bits |= shiftBitsForDomCode(code);
    return bits;
}

std::optional<KeyCode> PageInput::takeTyped() {
    if (typed_.empty()) return std::nullopt;
    KeyCode key = typed_.front();
    typed_.pop_front();
    return key;
}

std::string PageInput::frozenReason() const {
    if (freeze_ & FREEZE_PAUSE) return "paused";
    if (freeze_ & FREEZE_HIDDEN) return "the page is in the background";
    return "the page lost the focus";
}

void PageInput::command(PageCommand command) {
    switch (command) {
    case PageCommand::TogglePause:
        if (mode_ == Mode::Playing) setFrozen(FREEZE_PAUSE, (freeze_ & FREEZE_PAUSE) == 0);
        break;
    case PageCommand::Proceed:
        goOn();
        break;
    }
}

void PageInput::goOn() {
    if (mode_ != Mode::Waiting || proceed_) return;
    proceed_ = true;
    page::wake();
}

void PageInput::setFrozen(unsigned reason, bool on) {
    const bool was = freeze_ != 0;
    freeze_ = on ? freeze_ | reason : freeze_ & ~reason;
    const bool is = freeze_ != 0;
    if (mode_ != Mode::Playing || was == is) return;
    // The sound stops at once; the host shows the pause at its next frame
    // (or at once, if it waits for this).
    if (is) page::clearAudio();
    page::wake();
}

void PageInput::keyDown(const std::string& key, const std::string& code, bool alt, bool meta, bool repeat,
                        bool* holdBack) {
    *holdBack = holdBackBrowserAction(key, code, meta);
    page::audioGesture();
    if (shiftBitsForDomCode(code) != 0 && std::find(held_.begin(), held_.end(), code) == held_.end())
        held_.push_back(code);
    const PageKey pageKey = pageKeyFor(key, code, alt);
    if (pageKey == PageKey::Fullscreen) {
        if (!repeat) page::toggleFullscreen();
        return;
    }
    switch (mode_) {
    case Mode::Idle:
        *holdBack = false;
        return;
    case Mode::Waiting:
        if (!repeat && keyCodeForDomKey(key)) goOn();
        return;
    case Mode::Playing:
        break;
    }
    if (pageKey == PageKey::Pause) {
        if (!repeat) setFrozen(FREEZE_PAUSE, (freeze_ & FREEZE_PAUSE) == 0);
        return;
    }
    if (freeze_ || scripted_) return;
    // Repeats too, as the BIOS's typematic would put them.
    if (auto typed = keyCodeForDomKey(key); typed && typed_.size() < TYPED_LIMIT) typed_.push_back(*typed);
}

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
    std::erase(input->held_, code);
    // Alt let go alone would open the menu bar.
    return input->mode_ != Mode::Idle && (shiftBitsForDomCode(code) != 0 || std::string(e->key) == "Alt");
}

int PageInput::onBlur(int, const void*, void* self) {
    auto* input = static_cast<PageInput*>(self);
    // The keys are no longer seen going up: count them all released.
    input->held_.clear();
    input->setFrozen(FREEZE_FOCUS, true);
    return 0;
}

int PageInput::onFocus(int, const void*, void* self) {
    static_cast<PageInput*>(self)->setFrozen(FREEZE_FOCUS, false);
    return 0;
}

int PageInput::onVisibility(int, const void* event, void* self) {
    const auto* e = static_cast<const EmscriptenVisibilityChangeEvent*>(event);
    static_cast<PageInput*>(self)->setFrozen(FREEZE_HIDDEN, e->hidden != 0);
    return 0;
}

}  // namespace retrace
