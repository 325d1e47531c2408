// SPDX-License-Identifier: GPL-2.0-or-later
#include "port/controller.hpp"

#include <algorithm>

#include "port/key_table.hpp"

namespace retrace {

namespace {

// The keys of a list by their labels, `first` in front ("Ctrl/←"); the
// gamepad's controls are not keys.
std::string keyList(std::string first, const std::vector<std::string>& names, const char* between) {
    for (const std::string& name : names) {
        if (name.rfind("pad:", 0) == 0) continue;
        // No separator goes before the first label when the list began empty, so an empty result
        // means there is no key to name, which makeTexts tests for.
        first += (first.empty() ? "" : between) + keyLabel(name);
    }
    return first;
}

// 255 until `fadeFrom`, then down to 0 over FADE_TIME.
int opacityAt(Nanos now, Nanos fadeFrom) {
    if (now < fadeFrom) return 255;
    const Nanos into = now - fadeFrom;
    const Nanos fade = PortController::FADE_TIME;
    if (into >= fade) return 0;
    // Halfway through the fade this gives 255 - 127 = 128. The quotient is cut and stays below
    // 255, so the result is at least 1 until the fade is over.
    return int(255 - 255 * into.count() / fade.count());
}

}  // namespace

// The first match wins, in the order pause keys, travel keys, replay keys, Enter with Alt, fixed
// roles, so a pause list that names F5 takes it from saving. PortKey::None stands for a key
// without a role here.
PortKey portKeyFor(std::string_view name, bool alt, const std::vector<std::string>& pause, const TravelKeys& travel) {
    for (const std::string& p : pause)
        if (sameKeyName(p, name)) return PortKey::Pause;
    auto bound = [name](const std::vector<std::string>& keys, std::string_view byDefault) {
        // A list that is given replaces the default: with rewind set to another key, Backspace is
        // no longer Rewind.
        if (keys.empty()) return sameKeyName(name, byDefault);
        for (const std::string& k : keys)
            if (sameKeyName(k, name)) return true;
        return false;
    };
    if (bound(travel.rewind, "Backspace")) return PortKey::Rewind;
    if (bound(travel.save, "F5")) return PortKey::SaveState;
    if (bound(travel.load, "F6")) return PortKey::LoadState;
    struct Named {
        std::string_view name;
        PortKey key;
    };
    static constexpr Named REPLAY[] = {
        {"1", PortKey::Speed1},        {"2", PortKey::Speed2},        {"4", PortKey::Speed4},
        {"8", PortKey::Speed8},        {".", PortKey::StepOn},        {"comma", PortKey::StepBack},
        {"PageDown", PortKey::SeekOn}, {"PageUp", PortKey::SeekBack}, {"Home", PortKey::SeekStart},
    };
    for (const Named& r : REPLAY)
        if (sameKeyName(r.name, name) || (name == "," && r.key == PortKey::StepBack)) return r.key;
    if ((sameKeyName(name, "Return") || sameKeyName(name, "Keypad Enter")) && alt) return PortKey::Fullscreen;
    struct Role {
        std::string_view name;
        PortKey key;
    };
    static constexpr Role ROLES[] = {
        {"Escape", PortKey::Escape},  {"F1", PortKey::Help},  {"F7", PortKey::VolumeDown},
        {"F8", PortKey::VolumeUp},    {"F9", PortKey::Video}, {"F11", PortKey::Fullscreen},
        {"F12", PortKey::Screenshot},
    };
    for (const Role& r : ROLES)
        if (sameKeyName(r.name, name)) return r.key;
    return PortKey::None;
}

// The parameters are moved from, so volume_ and watching_ read options_, which must be declared
// ahead of them in the class because members are initialised in declaration order.
PortController::PortController(PortOptions options, PortHooks hooks, Nanos now)
    : options_(std::move(options)),
      hooks_(std::move(hooks)),
      lastKey_(now),
      volume_(options_.volume),
      watching_(options_.replay) {
    makeTexts();
    // Watching a replay, its keys show at once.
    if (watching_) {
        helpUntil_ = now + HELP_TIME;
        helpAsked_ = true;
    }
}

// The texts depend on watching_, so takeOverReplay clears it and then builds them again. A later
// case replaces an earlier one: touch over keys, a replay over both.
void PortController::makeTexts() {
    const PortOptions& o = options_;
    keyHelp_ = "Any key: play \u00B7 " + keyList("Ctrl", o.left, "/") + ": left \u00B7 " +
               keyList("Alt", o.right, "/") + ": right \u00B7 " + keyList("right Shift", o.fire, "/") + ": fire";
    if (const std::string p = keyList("", o.pause, "/"); !p.empty()) keyHelp_ += " \u00B7 " + p + ": pause";
    keyHelp_ += " \u00B7 Esc: quit \u00B7 F1: keys";
    if (hooks_.volume) keyHelp_ += " \u00B7 F7/F8: volume";
    if (hooks_.fullscreen) keyHelp_ += " \u00B7 F11: fullscreen";
    if (hooks_.screenshot) keyHelp_ += " \u00B7 F12: screenshot";
    const std::string goOn = keyList("", o.pause, " or ");
    pausedText_ = "Paused \u2014 " + (goOn.empty() ? std::string() : goOn + " to go on, ") + "Esc to quit";
    if (o.touch) {
        keyHelp_ = "Tap the picture: play \u00B7 \u25C0 \u25B6: move \u00B7 Fire: fire \u00B7 Pause: pause";
        pausedText_ = "Paused \u2014 tap Pause to go on";
    }
    if (watching_) {
        const std::string pause = keyList("", o.pause, "/");
        keyHelp_ =
            "Replay \u00B7 1 2 4 8: speed \u00B7 " + (pause.empty() ? std::string() : pause + ": pause \u00B7 ") +
            ". ,: a refresh on, back \u00B7 PgDn PgUp: 10 s \u00B7 Home: the start \u00B7 a key of the game: play "
            "on \u00B7 Esc: quit";
        pausedText_ = "Replay paused \u2014 " + (pause.empty() ? std::string() : pause + " to go on, ") +
                      ". or , to step, a key of the game to play on";
    }
}

// Returns whether the key should go on to the game. A key whose hook is missing breaks out of the
// switch to the last line and is treated like a key of the game; one the port handles returns
// false, on repeats too.
bool PortController::keyDown(PortKey key, bool repeat, Nanos now) {
    lastKey_ = now;
    // Asked whether to quit: any other key goes on, and only that.
    if ((freezes_ & FREEZE_QUIT) && key != PortKey::Escape) {
        if (!repeat) setFreeze(FREEZE_QUIT, false);
        return false;
    }
    // The comparison relies on the order of PortKey: the replay's keys must be declared from
    // Speed1 on, and the keys handled by the switch below while watching must come before it.
    if (watching_ && !ended_ && key >= PortKey::Speed1) return replayKey(key, repeat, now);
    switch (key) {
    case PortKey::None:
        // Watching, a key of the game takes the replay over, and plays.
        if (takeOverReplay()) {
            // The pause is lifted so that this same key press can also reach the game through the
            // last line. Setting helpUntil_ to now takes the replay's help away.
            setFreeze(FREEZE_PAUSE, false);
            helpUntil_ = now;
            showMessage("Playing on from here", now);
        }
        break;
    case PortKey::Speed1:
    case PortKey::Speed2:
    case PortKey::Speed4:
    case PortKey::Speed8:
    case PortKey::StepOn:
    case PortKey::StepBack:
    case PortKey::SeekOn:
    case PortKey::SeekBack:
    case PortKey::SeekStart:
        break;  // keys of the game
    case PortKey::Escape:
        escape(repeat, now);
        return false;
    case PortKey::Pause:
        if (!repeat) togglePause();
        return false;
    case PortKey::Help:
        if (!repeat) toggleHelp(now);
        return false;
    case PortKey::VolumeDown:
    case PortKey::VolumeUp:
        if (!hooks_.volume) break;
        changeVolume(key == PortKey::VolumeDown ? -1 : 1, now);
        return false;
    case PortKey::Video:
        if (!hooks_.video) break;
        if (!repeat) hooks_.video();
        return false;
    case PortKey::Screenshot:
        if (!hooks_.screenshot) break;
        if (!repeat) showMessage(hooks_.screenshot(), now);
        return false;
    case PortKey::Fullscreen:
        if (!hooks_.fullscreen) break;
        if (!repeat) hooks_.fullscreen();
        return false;
    case PortKey::Rewind:
        if (!hooks_.travel.rewind) break;
        if (!repeat && !options_.scripted && !ended_) hooks_.travel.rewind(true);
        return false;
    case PortKey::SaveState:
    case PortKey::LoadState: {
        auto& hook = key == PortKey::SaveState ? hooks_.travel.saveState : hooks_.travel.loadState;
        if (!hook) break;
        // A state loaded leaves the replay: it is taken over first.
        if (key == PortKey::LoadState && !repeat && !frozen()) takeOverReplay();
        if (!repeat && !options_.scripted && !ended_ && !frozen()) hook();
        return false;
    }
    }
    return !frozen() && !ended_ && !options_.scripted;
}

// Watching, the replay is taken over: the keys are the game's from now on.
bool PortController::takeOverReplay() {
    if (!watching_ || !hooks_.travel.takeOver || ended_) return false;
    watching_ = false;
    makeTexts();
    hooks_.travel.takeOver();
    return true;
}

// The replay's own keys.
bool PortController::replayKey(PortKey key, bool repeat, Nanos now) {
    auto letOne = [this] {
        // A frozen replay gets one refresh through letRefreshGo for each step or seek; a running
        // one needs no such grant.
        if (frozen()) ++steps_;
        if (hooks_.travel.step) hooks_.travel.step();
    };
    switch (key) {
    case PortKey::Speed1:
    case PortKey::Speed2:
    case PortKey::Speed4:
    case PortKey::Speed8: {
        const int times = key == PortKey::Speed1 ? 1 : key == PortKey::Speed2 ? 2 : key == PortKey::Speed4 ? 4 : 8;
        if (!repeat && hooks_.travel.speed) {
            hooks_.travel.speed(times);
            showMessage("Replay at " + std::to_string(times) + "\u00D7" + (times > 1 ? ", silent" : ""), now);
        }
        return false;
    }
    case PortKey::StepOn:
    case PortKey::StepBack:
        // A step pauses the replay, then goes one refresh on or back.
        if (!frozen()) setFreeze(FREEZE_PAUSE, true);
        if (freezes_ != FREEZE_PAUSE) return false;  // not while the focus is away
        if (key == PortKey::StepBack && hooks_.travel.seek) hooks_.travel.seek(-1);
        letOne();
        return false;
    case PortKey::SeekOn:
    case PortKey::SeekBack:
    case PortKey::SeekStart:
        if (freezes_ & ~FREEZE_PAUSE) return false;
        if (key == PortKey::SeekStart) {
            // Held, PageUp and PageDown go on seeking, but Home acts once for each press.
            if (repeat || !hooks_.travel.seekStart) return false;
            hooks_.travel.seekStart();
        } else if (hooks_.travel.seek) {
            hooks_.travel.seek(key == PortKey::SeekOn ? SEEK_REFRESHES : -SEEK_REFRESHES);
        }
        letOne();
        return false;
    default:
        return false;
    }
}

// Three steps asked for during a pause let the next three calls through; the fourth returns false
// again.
bool PortController::letRefreshGo() {
    if (!frozen()) return true;
    if (steps_ == 0) return false;
    --steps_;
    return true;
}

void PortController::replayEnded() {
    // This is a pause and not end(): watching_ and ended_ keep their values, so the replay's own
    // keys are still taken.
    if (!ended_) setFreeze(FREEZE_PAUSE, true);
}

void PortController::keyUp(PortKey key) {
    // Sent without looking at ended_ or the freezes, so that a rewind begun earlier is stopped
    // even if they changed while the key was held.
    if (key == PortKey::Rewind && hooks_.travel.rewind) hooks_.travel.rewind(false);
}

// With confirmQuit the first press freezes the game and asks. A second within QUIT_CONFIRM_TIME
// quits; a later one restarts that time with the question still up. Under a pause one press quits,
// and under a focus or hidden freeze alone Escape does nothing.
void PortController::escape(bool repeat, Nanos now) {
    if (ended_ || options_.scripted) return;
    if (freezes_ & FREEZE_PAUSE) {
        if (!repeat) quit();  // the pause has asked
        return;
    }
    if (freezes_ & FREEZE_QUIT) {
        if (repeat) return;
        if (now - escapeAt_ <= QUIT_CONFIRM_TIME) quit();
        else escapeAt_ = now;  // too late: it asks again
        return;
    }
    if (frozen()) return;
    if (!options_.confirmQuit) {
        quit();  // held, it repeats as a typed key would
        return;
    }
    if (repeat) return;  // a held Escape asks once
    escapeAt_ = now;
    setFreeze(FREEZE_QUIT, true);
}

void PortController::quit() {
    // Lifting these first lets the frozen hook report that the game goes on before the quit hook
    // runs, unless a focus or hidden freeze still holds.
    setFreeze(FREEZE_PAUSE | FREEZE_QUIT, false);
    if (hooks_.quit) hooks_.quit();
}

void PortController::togglePause() {
    if (ended_) return;
    if (freezes_ & FREEZE_QUIT) {
        setFreeze(FREEZE_QUIT, false);
        return;
    }
    setFreeze(FREEZE_PAUSE, (freezes_ & FREEZE_PAUSE) == 0);
}

void PortController::focus(bool focused) {
    // Lifting does not depend on focusPause, while freezing does. Focus and hidden have separate
    // reasons, so getting one back does not end the other's freeze.
    if (focused) setFreeze(FREEZE_FOCUS, false);
    else if (options_.focusPause && !ended_) setFreeze(FREEZE_FOCUS, true);
}

void PortController::hidden(bool hidden) {
    if (!hidden) setFreeze(FREEZE_HIDDEN, false);
    else if (!ended_) setFreeze(FREEZE_HIDDEN, true);
}

void PortController::end() {
    // With ended_ set, the pause, the question, and the focus and hidden handlers no longer freeze
    // anything once the four reasons are lifted.
    ended_ = true;
    setFreeze(FREEZE_PAUSE | FREEZE_QUIT | FREEZE_FOCUS | FREEZE_HIDDEN, false);
}

// The reasons are bits, and the hook hears just the change between none and some: pausing and then
// losing the focus calls it once, and it is called again when both are gone.
void PortController::setFreeze(unsigned reason, bool on) {
    const bool was = frozen();
    freezes_ = on ? freezes_ | reason : freezes_ & ~reason;
    // Steps not yet used must not carry over into the next pause.
    if (!frozen()) steps_ = 0;
    if (was != frozen() && hooks_.frozen) hooks_.frozen(frozen());
}

// F7 and F8: the level down or up, in tens of percent.
void PortController::changeVolume(int step, Nanos now) {
    // Levels between tens snap to them: 45 goes down to 40 or up to 50, while 40 goes to 30 or 50.
    // At 0 the division cuts -1 / 10 to 0, and 100 stays at the upper limit.
    volume_ = step < 0 ? std::max(0, (volume_ - 1) / 10 * 10) : std::min(100, volume_ / 10 * 10 + 10);
    const bool playing = hooks_.volume(volume_);
    showMessage("Volume " + std::to_string(volume_) + " %" + (playing ? "" : " (no sound device)"), now);
}

void PortController::toggleHelp(Nanos now) {
    if (now < helpUntil_) {
        // Ending the time at now hides the help at once, without its fade.
        helpUntil_ = now;
        helpAsked_ = false;
        return;
    }
    helpUntil_ = now + HELP_TIME;
    helpAsked_ = true;
}

void PortController::showMessage(std::string text, Nanos now) {
    message_ = std::move(text);
    messageAt_ = now;
}

void PortController::runStatus(bool attract, std::optional<std::int64_t> best, Nanos now) {
    // attract_ still holds the last call's value here, so this runs on entering the attract
    // screen; the new value must be stored after the test.
    if (attract && !attract_ && !options_.scripted) {
        // The first attract screen of the run shows how to play.
        if (!attractSeen_) helpUntil_ = now + HELP_TIME;
        attractSeen_ = true;
    }
    // A minute on the attract screen without a key: the help again.
    if (attract && !options_.scripted && now - lastKey_ >= IDLE_HELP_TIME && now >= helpUntil_) {
        helpUntil_ = now + HELP_TIME;
        // Starts the idle time afresh; otherwise the help would come back as soon as this showing
        // ended.
        lastKey_ = now;
    }
    attract_ = attract;
    best_ = best;
}

// What the freeze in force says, the question first.
std::string PortController::stateText() const {
    if (freezes_ & FREEZE_QUIT) return std::string(QUIT_QUESTION);
    if (freezes_ & FREEZE_PAUSE) return pausedText_;
    if (freezes_ & (FREEZE_FOCUS | FREEZE_HIDDEN)) return options_.unfocused;
    return {};
}

PanelTexts PortController::panels(Nanos now) {
    // animating stays true while there is a message, so a faded one has to be cleared here.
    if (!message_.empty() && now >= messageAt_ + MESSAGE_TIME + FADE_TIME) message_.clear();
    PanelTexts texts;
    if (options_.osd) {
        if (attract_ && best_) {
            std::string digits = std::to_string(*best_);
            if (digits.size() < 4) digits.insert(0, 4 - digits.size(), '0');
            texts[PANEL_BEST] = {"Best " + digits, 255};
        }
        if (hooks_.recording && hooks_.recording()) texts[PANEL_RECORDING] = {"REC", 255};
        // The help's time includes its fade, which begins FADE_TIME before helpUntil_, whereas a
        // message fades after its MESSAGE_TIME. Away from the attract screen the help shows just
        // when helpAsked_ is set.
        if ((attract_ || helpAsked_) && now < helpUntil_)
            texts[PANEL_HELP] = {keyHelp_, opacityAt(now, helpUntil_ - FADE_TIME)};
        if (!message_.empty()) texts[PANEL_MESSAGE] = {message_, opacityAt(now, messageAt_ + MESSAGE_TIME)};
        if (std::string state = stateText(); !state.empty()) texts[PANEL_STATE] = {std::move(state), 255};
    }
    // A request for help ends with its time, so that help started later by runStatus does not stay
    // up once the attract screen is left.
    if (now >= helpUntil_) helpAsked_ = false;
    return texts;
}

// True while a panel may still fade or go away. The message's part turns false after panels has
// cleared it, so panels must go on being called until then.
bool PortController::animating(Nanos now) const { return options_.osd && (!message_.empty() || now < helpUntil_); }

}  // namespace retrace
