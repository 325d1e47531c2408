// SPDX-License-Identifier: GPL-2.0-or-later
// The port's own behaviour around the game, the same in the window and in
// the page: the pause and the other freezes, the Escape that asks before it
// quits, the key help and its timers, the messages, the volume keys, the
// capture keys and the fullscreen key. It knows no host: the host tells it
// what happened and when (the time since an epoch of the host's own), does
// what it asks through its hooks, and shows its panels over the picture.
//
// Escape, unless a script gives the keys: the first press freezes the game
// and asks "Press Esc again to quit — any other key to go on"; a second
// within two seconds quits through the game's own Escape (an Escape later
// than that asks again), any other key goes on and does nothing else.
// During the pause key's pause Escape quits at once (the pause has asked);
// with confirm-quit off the first Escape quits.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "machine/time.hpp"
#include "picture/panels.hpp"

namespace retrace {

// What a key is to the port; None: a key of the game.
enum class PortKey {
    None,
    Escape,
    Pause,
    Help,
    VolumeDown,
    VolumeUp,
    Video,
    Screenshot,
    Fullscreen,
    Rewind,     // held: back in time, one refresh per refresh shown
    SaveState,  // F5
    LoadState,  // F6
    // Watching a replay (elsewhere they are keys of the game): 1, 2, 4, 8
    // set the speed, "." and "," go a refresh on or back, Page Down and
    // Page Up ten seconds, Home to the start.
    Speed1,
    Speed2,
    Speed4,
    Speed8,
    StepOn,
    StepBack,
    SeekOn,
    SeekBack,
    SeekStart,
};

// The port's meaning of the key named `name` (the key table's names:
// "F1", "Escape", "Return"), with Alt held or not; `pause` lists the keys
// bound to the pause (bind.pause), `travel` those bound to the rewind, the
// save and the load of a state (bind.rewind, bind.save-state, bind.load-state;
// empty: Backspace, F5, F6).
struct TravelKeys {
    std::vector<std::string> rewind, save, load;
};
PortKey portKeyFor(std::string_view name, bool alt, const std::vector<std::string>& pause,
                   const TravelKeys& travel = {});

// Why the game stands still; it goes on when no reason is left.
enum Freeze : unsigned {
    FREEZE_PAUSE = 1,   // the pause key, or the page's button
    FREEZE_QUIT = 2,    // the first Escape asks
    FREEZE_FOCUS = 4,   // the window or the page lost the focus
    FREEZE_HIDDEN = 8,  // the page is in the background
};

// What the port's keys of time travel ask of the run (its Session): the
// rewind key went down or up, save a state, load the one saved last; and,
// watching a replay, the speed (1, 2, 4, 8), a seek by refreshes (back:
// negative) or to the start, the next refresh to be shown whatever the
// speed (a step), and a key of the game taking the replay over.
struct TravelHooks {
    std::function<void(bool held)> rewind;
    std::function<void()> saveState;
    std::function<void()> loadState;
    std::function<void(int times)> speed;
    std::function<void(std::int64_t refreshes)> seek;
    std::function<void()> seekStart;
    std::function<void()> step;
    std::function<void()> takeOver;
};

// The hooks of a run's time travel, for the hosts' options: `run` is the
// Session (holdRewind, askSave, askLoad; setSpeed, askSeek, askSeekStart,
// stepped, takeOver), which this room does not know by name. The replay's
// hooks are set only when `replay` is watched.
template <class Run>
TravelHooks travelHooksOf(Run& run, bool replay) {
    TravelHooks t;
    t.rewind = [&run](bool held) { run.holdRewind(held); };
    t.saveState = [&run] { run.askSave(); };
    t.loadState = [&run] { run.askLoad(); };
    if (!replay) return t;
    t.speed = [&run](int times) { run.setSpeed(times); };
    t.seek = [&run](std::int64_t refreshes) { run.askSeek(refreshes); };
    t.seekStart = [&run] { run.askSeekStart(); };
    t.step = [&run] { run.stepped(); };
    t.takeOver = [&run] { run.takeOver(); };
    return t;
}

// What the port asks of the host and of the run. A hook that is not set is
// a function the host does not have: its key is then the game's.
struct PortHooks {
    std::function<void()> quit;               // the game's own Escape, typed into its keyboard
    std::function<void(bool frozen)> frozen;  // the game stops, or goes on
    std::function<void()> fullscreen;         // into fullscreen or back
    std::function<void()> video;              // start or stop a video capture
    std::function<bool()> recording;          // whether a video capture runs ("REC")
    std::function<std::string()> screenshot;  // takes one; what to say of it
    std::function<bool(int volume)> volume;   // the sound's level; false: no sound device plays
    // Going back in time and a replay watched (a hook not set: its keys are the game's).
    TravelHooks travel;
};

struct PortOptions {
    bool osd = true;          // the panels over the picture
    bool confirmQuit = true;  // Escape asks first
    bool scripted = false;    // a script or the autopilot gives the keys: no key help, Escape is theirs
    bool focusPause = true;   // a lost focus freezes the game
    int volume = 100;         // the sound's level to begin with, percent
    // The keys in force, by their names: what the key help and the pause's text say.
    std::vector<std::string> left, right, fire, pause;
    std::string unfocused = "Paused \u2014 click the window to go on";
    // The keys are touched on the screen (the page's touch controls): the
    // key help and the pause's text say what to tap.
    bool touch = false;
    // A replay is watched (--replay): the replay's keys are the port's
    // until a key of the game takes it over.
    bool replay = false;
};

class PortController {
public:
    // How long the texts show.
    static constexpr std::chrono::milliseconds MESSAGE_TIME{2000};       // a message, before it fades
    static constexpr std::chrono::milliseconds FADE_TIME{500};           // fading out
    static constexpr std::chrono::milliseconds HELP_TIME{10'000};        // the key help, fade included
    static constexpr std::chrono::seconds IDLE_HELP_TIME{60};            // the attract screen without a key
    static constexpr std::chrono::milliseconds QUIT_CONFIRM_TIME{2000};  // for the second Escape

    static constexpr std::int64_t SEEK_REFRESHES = 701;  // Page Up and Page Down: ten seconds

    static constexpr std::string_view QUIT_QUESTION = "Press Esc again to quit \u2014 any other key to go on";

    PortController(PortOptions options, PortHooks hooks, Nanos now);

    // A key went down (`repeat`: the key is held and repeats). True when it
    // is the game's to have: the host types it; false when the port took it
    // (a key of its own, a key while the game stands still).
    bool keyDown(PortKey key, bool repeat, Nanos now);
    // A key went up (only the rewind's matters).
    void keyUp(PortKey key);
    // The window or the page has the focus, or lost it.
    void focus(bool focused);
    // The page went into the background, or came back.
    void hidden(bool hidden);
    // The page's pause button.
    void togglePause();
    // At each refresh: whether the game shows its attract screen (the key
    // help and the best score show there), and the best score kept.
    void runStatus(bool attract, std::optional<std::int64_t> best, Nanos now);
    // The run is ending (the window closed, a signal): nothing stands still any more.
    void end();
    // A message of the host's own ("cannot switch to fullscreen").
    void showMessage(std::string text, Nanos now);

    // Asked once at each refresh the host begins: false while the game
    // stands still, but that a step (or a seek) while it does lets one refresh go.
    bool letRefreshGo();
    // A replay is being watched (not yet taken over).
    bool watching() const { return watching_; }
    // The replay reached its end: it is paused there.
    void replayEnded();

    unsigned freezes() const { return freezes_; }
    bool frozen() const { return freezes_ != 0; }
    // The game shows its attract screen (as runStatus last said).
    bool attract() const { return attract_; }
    bool ended() const { return ended_; }
    int volume() const { return volume_; }
    // The key help as it reads in force.
    const std::string& keyHelp() const { return keyHelp_; }

    // What each panel shows now.
    PanelTexts panels(Nanos now);
    // Whether the panels change with time (a text fading, the key help
    // up): a host that waits wakes often.
    bool animating(Nanos now) const;

private:
    void setFreeze(unsigned reason, bool on);
    void escape(bool repeat, Nanos now);
    void quit();
    void changeVolume(int step, Nanos now);
    void toggleHelp(Nanos now);
    std::string stateText() const;
    bool replayKey(PortKey key, bool repeat, Nanos now);
    bool takeOverReplay();
    void makeTexts();

    PortOptions options_;
    PortHooks hooks_;
    std::string keyHelp_, pausedText_;
    unsigned freezes_ = 0;
    bool ended_ = false;
    std::string message_;
    Nanos messageAt_{};
    Nanos helpUntil_{};       // the key help shows until then
    bool helpAsked_ = false;  // with F1: also away from the attract screen
    bool attract_ = false, attractSeen_ = false;
    std::optional<std::int64_t> best_;
    Nanos lastKey_{};   // the last key pressed, or the help shown
    Nanos escapeAt_{};  // the last Escape that asked
    int volume_ = 100;
    bool watching_ = false;
    int steps_ = 0;  // refreshes let go while the game stands still
};

}  // namespace retrace
