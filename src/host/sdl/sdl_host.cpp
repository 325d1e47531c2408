// SPDX-License-Identifier: GPL-2.0-or-later
// The window host: SDL's window, its events and the real clock, glued to
// the machine. The picture is drawn by a renderer (window_renderer.hpp),
// the port's own behaviour (pause, Escape, key help, messages, volume,
// captures, fullscreen) is the port's controller's; here are the pacing,
// the event pump, the keys and gamepads as the BIOS sees them, the pointer,
// fullscreen and the keyboard grab.
#include "host/sdl/sdl_host.hpp"

#include <SDL.h>

#include <array>
#include <cstdio>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "failure/failure.hpp"
#include "host/sdl/gamepad.hpp"
#include "host/sdl/gpu_probe.hpp"
#include "host/sdl/sdl_keys.hpp"
#include "host/sdl/sdl_video.hpp"
#include "host/sdl/window_renderer.hpp"
#include "host/sdl/x11_keys.hpp"
#include "machine/refresh_pacer.hpp"
#include "picture/layout.hpp"
#include "port/controller.hpp"

namespace retrace {

namespace {

struct WindowDeleter {
    void operator()(SDL_Window* w) const { SDL_DestroyWindow(w); }
};
using WindowPtr = std::unique_ptr<SDL_Window, WindowDeleter>;

double milliseconds(Nanos t) { return double(t.count()) / 1e6; }

// Waiting for events while frozen: long enough not to spin, short enough
// that a signal's quit is seen at once; shorter while a text fades.
constexpr int FROZEN_WAIT_MS = 100;
constexpr int ANIMATED_WAIT_MS = 20;

// A monitor that does not tell its rate is taken to run at 60 Hz.
constexpr int DEFAULT_MONITOR_HZ = 60;

// Without motion for this long, the pointer hides over the window.
constexpr std::chrono::milliseconds POINTER_TIME{2000};

// The names of the keys in a list (the gamepad's controls too).
std::vector<std::string> namesOf(const BindingList& list) {
    std::vector<std::string> names;
    for (const Binding& b : list) names.push_back(bindingName(b));
    return names;
}

bool containsButton(const BindingList& list, int button) {
    for (const Binding& b : list)
        if (b.kind == Binding::Kind::PadButton && b.code == button) return true;
    return false;
}

class SdlHost final : public WindowHost {
public:
    explicit SdlHost(const SdlOptions& options);
    ~SdlHost() override;

    void beginRefresh(Machine& machine, std::int64_t refresh) override;
    void present(const Machine& machine) override;
    void paletteWritten(const Machine& machine, std::uint8_t index) override;
    void fatalErrorShown(const std::string& message) override;
    void showRunStatus(bool attract, std::optional<std::int64_t> best) override {
        controller_->runStatus(attract, best, windowNow());
    }
    void say(const std::string& text) override { controller_->showMessage(text, windowNow()); }
    void replayEnded() override { controller_->replayEnded(); }

private:
    void openWindow();
    void chooseRenderer();
    PortHooks portHooks();
    void pace(std::int64_t refresh);
    void show() { renderer_->show(controller_->panels(windowNow())); }
    void pumpEvents();
    void handleEvent(const SDL_Event& event);
    void handleWindowEvent(const SDL_WindowEvent& event);
    void handleKeyDown(const SDL_KeyboardEvent& key);
    void handleGamepadEvent(const SDL_Event& event);
    void handleKeyboardNews(X11KeyboardNews news);
    void waitWhileFrozen();
    void frozenChanged(bool frozen);
    void endRun();
    void toggleFullscreen();
    void leaveFullscreen();
    void updateGrab();
    void readMonitorPeriod();
    void releaseKeysNotDown();
    void releaseAllKeys();
    void updatePointer();
    void typeKey(const KeyCode& code);

    SdlOptions options_;
    VideoSubsystem video_;
    WindowPtr window_;
    std::unique_ptr<WindowRenderer> renderer_;
    bool own_ = false;
    std::string why_;  // why this renderer draws, for --verbose
    std::optional<PortController> controller_;
    std::vector<std::string> pauseNames_;  // the keys of the port's pause

    // The machine this host runs, once a refresh has begun.
    Machine* machine_ = nullptr;
    Entry0Timeline entry0_;
    Nanos refreshStart_{};
    RefreshPacer pacer_;
    Nanos monitorPeriod_{};

    HeldKeys held_;
    // The shift-state bits each held key stands for (the original keys, the bindings).
    std::array<std::uint8_t, SDL_NUM_SCANCODES> heldBits_{};
    std::unique_ptr<Gamepads> gamepads_;
    // The keyboard as the X server holds it (X11 only).
    std::unique_ptr<X11Keys> x11Keys_;
    bool focused_ = false;
    bool live_ = false;  // the keyboard and the gamepads play (no script, no replay watched)
    bool pointerShown_ = true;
    Nanos lastMotion_{};
    // The window's place and size before fullscreen, to come back to.
    std::optional<SDL_Rect> windowed_;

    std::int64_t refreshes_ = 0, late_ = 0, stalls_ = 0;
};

SdlHost::SdlHost(const SdlOptions& options)
    : options_(options), refreshStart_(windowNow()), live_(!options.scriptedInput && !options.replay) {
    openWindow();
    chooseRenderer();
    PortOptions port;
    port.osd = options_.osd;
    port.confirmQuit = options_.confirmQuit;
    port.scripted = options_.scriptedInput;
    port.replay = options_.replay;
    port.focusPause = options_.focusPause;
    port.volume = options_.volume;
    const Bindings& b = options_.bindings;
    port.left = namesOf(b.left);
    port.right = namesOf(b.right);
    port.fire = namesOf(b.fire);
    port.pause = pauseNames_ = namesOf(b.pause);
    controller_.emplace(std::move(port), portHooks(), windowNow());

    focused_ = (SDL_GetWindowFlags(window_.get()) & SDL_WINDOW_INPUT_FOCUS) != 0;
    x11Keys_ = X11Keys::forWindow(window_.get());
    lastMotion_ = windowNow();
    updateGrab();
    readMonitorPeriod();
    // With scripted input the script is the only keyboard, and no gamepad plays.
    if (options_.gamepads && !options_.scriptedInput) gamepads_ = std::make_unique<Gamepads>();
    show();  // black until the first refresh is shown
}

SdlHost::~SdlHost() {
    if (!options_.verbose) return;
    const char* driver = SDL_GetCurrentVideoDriver();
    const DrawStats& s = renderer_->stats();
    char drawing[64];
    std::snprintf(drawing, sizeof drawing, "%.1f ms a frame, %.1f ms at most",
                  milliseconds(s.shown ? s.drawing / s.shown : Nanos(0)), milliseconds(s.longest));
    report("window (" + std::string(driver ? driver : "?") + ", " + renderer_->name() + ": " + why_ +
           "): " + std::to_string(refreshes_) + " refreshes, " + std::to_string(s.shown) + " frames shown, " +
           std::to_string(s.unchanged) + " unchanged, " + std::to_string(late_) + " refreshes began late, " +
           std::to_string(stalls_) + " stalls of " + std::to_string(RefreshPacer::STALL_REFRESHES) +
           " refreshes or more; drawing took " + drawing);
}

void SdlHost::openWindow() {
    int scale = options_.scale;
    SDL_Rect usable;
    const bool knowsScreen = SDL_GetDisplayUsableBounds(0, &usable) == 0;
    const int fits = knowsScreen ? fittingScale(usable.w, usable.h, options_.aspect) : 2;
    if (scale <= 0) {
        scale = fits;
    } else if (knowsScreen && scale > fits) {
        // A window larger than the screen would put its title bar out of reach.
        if (!options_.fullscreen)
            report("warning: scale " + std::to_string(scale) + " does not fit the screen (" + std::to_string(usable.w) +
                   " x " + std::to_string(usable.h) + " usable); using scale " + std::to_string(fits));
        scale = fits;
    }
    const int height = logicalHeight(options_.aspect);
    Uint32 windowFlags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
    if (options_.fullscreen) windowFlags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    window_.reset(SDL_CreateWindow("retrace", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, SCREEN_WIDTH * scale,
                                   height * scale, windowFlags));
    if (!window_) throw NoDisplayError(SDL_GetError());
    SDL_SetWindowMinimumSize(window_.get(), SCREEN_WIDTH, height);
}

// Our own renderer where no GPU draws, unless the user chose.
void SdlHost::chooseRenderer() {
    if (options_.renderer != SdlRenderer::Auto) {
        own_ = options_.renderer == SdlRenderer::Own;
        why_ = own_ ? "--renderer own" : "--renderer sdl";
    } else if (const char* driver = SDL_GetHint(SDL_HINT_RENDER_DRIVER); driver && *driver) {
        own_ = false;
        why_ = std::string("SDL_RENDER_DRIVER=") + driver;
    } else {
        const GpuFinding gpu = findGpu(options_.gpuProbe);
        own_ = !gpu.gpu;
        why_ = gpu.why;
    }
    // A software renderer writes the window's own surface, not an OpenGL
    // texture standing for it: on a machine without a GPU that texture costs
    // more than the game. SDL_FRAMEBUFFER_ACCELERATION in the environment still decides.
    SDL_SetHintWithPriority(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0", SDL_HINT_DEFAULT);
    if (own_) {
        std::string unusable;
        renderer_ = makeOwnRenderer(window_.get(), options_.aspect, unusable);
        if (!renderer_) {
            own_ = false;
            why_ += ", but " + unusable;
        }
    }
    if (!renderer_) renderer_ = makeSdlRenderer(window_.get(), options_.aspect, options_.vsync);
}

// What the port's controller asks of the window and of the run.
PortHooks SdlHost::portHooks() {
    PortHooks hooks;
    // The game's own Escape; watching a replay, the run just ends (nothing is typed into the recording's game).
    hooks.quit = [this] {
        if (live_) typeKey(KEYCODE_ESCAPE);
        else if (options_.replay) endRun();
    };
    hooks.frozen = [this](bool frozen) { frozenChanged(frozen); };
    hooks.fullscreen = [this] { toggleFullscreen(); };
    hooks.video = options_.toggleCapture;
    hooks.recording = options_.capturing;
    hooks.screenshot = options_.screenshot;
    hooks.volume = [this](int volume) { return !options_.onVolume || options_.onVolume(volume); };
    // Taken over, the host's keyboard plays.
    hooks.travel = options_.travel;
    if (auto takeOver = options_.travel.takeOver)
        hooks.travel.takeOver = [this, takeOver] {
            live_ = true;
            takeOver();
        };
    return hooks;
}

void SdlHost::readMonitorPeriod() {
    SDL_DisplayMode mode;
    const int display = SDL_GetWindowDisplayIndex(window_.get());
    int hz = display >= 0 && SDL_GetCurrentDisplayMode(display, &mode) == 0 ? mode.refresh_rate : 0;
    if (hz <= 0) hz = DEFAULT_MONITOR_HZ;
    monitorPeriod_ = Nanos(1'000'000'000LL / hz);
}

// --- refreshes ---

void SdlHost::beginRefresh(Machine& machine, std::int64_t refresh) {
    machine_ = &machine;
    ++refreshes_;
    // Once the run is ending nothing is paced: the game winds down at once.
    if (!controller_->ended() && !machine.endRequested()) pace(refresh);
    pumpEvents();
    if (!controller_->letRefreshGo()) waitWhileFrozen();
    updatePointer();
    if (live_) {
        // The original keys, the bound keys and the gamepads, together.
        std::uint8_t shift = 0;
        for (std::uint8_t bits : heldBits_) shift |= bits;
        if (gamepads_) shift |= gamepads_->shiftBits(options_.bindings);
        machine.keyboard().setShiftState(shift);
    }
}

// Sleeps until the refresh's deadline; with vsync, shows the newest refresh
// first if the monitor's blank comes before it.
void SdlHost::pace(std::int64_t refresh) {
    Nanos now = windowNow();
    const RefreshPacer::Plan plan = pacer_.plan(refresh, now);
    if (plan.start == RefreshPacer::Start::Late) ++late_;
    if (plan.start == RefreshPacer::Start::Stalled) ++stalls_;
    if (options_.vsync && renderer_->pending() &&
        presentBeforeDeadline(now, renderer_->stats().lastShown, monitorPeriod_, plan.begin)) {
        show();
        now = windowNow();
    }
    if (now < plan.begin) std::this_thread::sleep_until(std::chrono::steady_clock::time_point(plan.begin));
}

void SdlHost::present(const Machine& machine) {
    // A palette reset without a write (a new display mode) leaves nothing of the timeline.
    if (entry0_.last() != machine.palette()[0]) entry0_.reset(machine.palette()[0]);
    renderer_->setScreen(machine, entry0_);
    entry0_.reset(machine.palette()[0]);
    if (!options_.vsync) show();
    // The beam starts down the new frame as the game's work resumes: the
    // time spent drawing the window is not the game's.
    refreshStart_ = windowNow();
}

void SdlHost::paletteWritten(const Machine& machine, std::uint8_t index) {
    if (index == 0) entry0_.change(scanRowAt(windowNow() - refreshStart_), machine.palette()[0]);
}

// --- freezing ---

void SdlHost::frozenChanged(bool frozen) {
    // The frozen time is not the game's: the next refresh is due when it comes.
    if (!frozen) pacer_.release();
    SDL_SetWindowTitle(window_.get(), frozen ? "retrace (paused)" : "retrace");
    updateGrab();
    if (options_.onFreeze) options_.onFreeze(frozen);
}

// No refresh advances while frozen: the events are served (the port's keys,
// focus, closing, redraws) and the host sleeps between them.
void SdlHost::waitWhileFrozen() {
    show();
    for (;;) {
        SDL_Event event;
        const bool animated = controller_->animating(windowNow()) || pointerShown_;
        if (SDL_WaitEventTimeout(&event, animated ? ANIMATED_WAIT_MS : FROZEN_WAIT_MS)) handleEvent(event);
        pumpEvents();  // the rest, and an end signal
        updatePointer();
        if (controller_->letRefreshGo()) break;  // going on, or a step
        show();                                  // the whole picture when it needs it, else what the panels change
    }
}

void SdlHost::endRun() {
    if (controller_->ended()) return;
    if (machine_) machine_->requestEnd();
    controller_->end();
    updateGrab();
}

// --- events ---

void SdlHost::pumpEvents() {
    SDL_Event event;
    while (SDL_PollEvent(&event)) handleEvent(event);
    if (options_.endSignalled && options_.endSignalled()) endRun();
}

void SdlHost::handleEvent(const SDL_Event& event) {
    switch (event.type) {
    case SDL_QUIT:  // the last window closed
        endRun();
        break;
    case SDL_WINDOWEVENT:
        handleWindowEvent(event.window);
        break;
    case SDL_KEYDOWN:
        if (event.key.keysym.scancode < SDL_NUM_SCANCODES) {
            held_.set(event.key.keysym.scancode);
            heldBits_[event.key.keysym.scancode] = shiftBitsForSdlKey(event.key.keysym.sym, options_.bindings);
        }
        handleKeyDown(event.key);
        break;
    case SDL_KEYUP:
        if (event.key.keysym.scancode < SDL_NUM_SCANCODES) {
            held_.reset(event.key.keysym.scancode);
            heldBits_[event.key.keysym.scancode] = 0;
        }
        controller_->keyUp(portKeyFor(sdlKeyName(event.key.keysym.sym), false, pauseNames_, options_.travelKeys));
        break;
    case SDL_CONTROLLERDEVICEADDED:
    case SDL_CONTROLLERDEVICEREMOVED:
    case SDL_CONTROLLERBUTTONDOWN:
        handleGamepadEvent(event);
        break;
    case SDL_MOUSEMOTION:
        lastMotion_ = windowNow();
        if (!pointerShown_) {
            pointerShown_ = true;
            SDL_ShowCursor(SDL_ENABLE);
        }
        break;
    case SDL_SYSWMEVENT:
        if (x11Keys_ && event.syswm.msg) handleKeyboardNews(x11Keys_->news(*event.syswm.msg));
        break;
    case SDL_RENDER_DEVICE_RESET:  // the textures are lost with the device
        renderer_->deviceReset();
        break;
    case SDL_RENDER_TARGETS_RESET:
        renderer_->invalidate();
        break;
    default:
        break;
    }
}

// Start and Back type keys, as the keyboard's keys do; a button of the
// port's pause pauses instead.
void SdlHost::handleGamepadEvent(const SDL_Event& event) {
    if (!gamepads_) return;
    if (event.type == SDL_CONTROLLERBUTTONDOWN && containsButton(options_.bindings.pause, event.cbutton.button)) {
        controller_->keyDown(PortKey::Pause, false, windowNow());
        return;
    }
    if (auto key = gamepads_->handleEvent(event)) {
        const PortKey port = *key == KEYCODE_ESCAPE ? PortKey::Escape : PortKey::None;
        if (controller_->keyDown(port, false, windowNow())) typeKey(*key);
    }
}

// A grab by the desktop (a window manager's menu, a shortcut) takes the
// keyboard without a focus change SDL reports: the releases made meanwhile
// are never seen, so every key counts as released; when the keyboard comes
// back, the keys that are not really down go.
void SdlHost::handleKeyboardNews(X11KeyboardNews news) {
    switch (news) {
    case X11KeyboardNews::Taken:
        releaseAllKeys();
        break;
    case X11KeyboardNews::Returned:
        releaseKeysNotDown();
        break;
    case X11KeyboardNews::Nothing:
        break;
    }
}

void SdlHost::handleWindowEvent(const SDL_WindowEvent& event) {
    switch (event.event) {
    case SDL_WINDOWEVENT_CLOSE:
        endRun();
        break;
    case SDL_WINDOWEVENT_FOCUS_LOST:
        // The keys are no longer seen going up: count them all released.
        focused_ = false;
        releaseAllKeys();
        updateGrab();
        controller_->focus(false);
        break;
    case SDL_WINDOWEVENT_FOCUS_GAINED:
        focused_ = true;
        releaseKeysNotDown();
        updateGrab();
        controller_->focus(true);
        // What the desktop drew over the window meanwhile goes.
        renderer_->invalidate();
        break;
    case SDL_WINDOWEVENT_EXPOSED:
    case SDL_WINDOWEVENT_SIZE_CHANGED:
    case SDL_WINDOWEVENT_RESTORED:
        renderer_->invalidate();
        break;
    case SDL_WINDOWEVENT_DISPLAY_CHANGED:
        readMonitorPeriod();
        break;
    default:
        break;
    }
}

// The port's own keys act and are never typed; the rest reach the BIOS
// buffer, repeats included, as the BIOS's typematic would put them.
void SdlHost::handleKeyDown(const SDL_KeyboardEvent& key) {
    const SDL_Keycode sym = key.keysym.sym;
    const bool alt = (key.keysym.mod & KMOD_ALT) != 0;
    const PortKey port = portKeyFor(sdlKeyName(sym), alt, pauseNames_, options_.travelKeys);
    if (!controller_->keyDown(port, key.repeat != 0, windowNow())) return;
    if (auto code = keyCodeForSdlKey(sym, key.keysym.mod)) typeKey(*code);
}

void SdlHost::typeKey(const KeyCode& code) {
    if (!live_ || !machine_) return;
    machine_->keyboard().type(code);
}

// The keys the X server says are not down are released: their releases
// went to someone else.
void SdlHost::releaseKeysNotDown() {
    if (!x11Keys_) return;
    x11Keys_->read();
    for (int s = 0; s < SDL_NUM_SCANCODES; ++s) {
        if (!held_.test(std::size_t(s))) continue;
        const std::optional<bool> down = x11Keys_->isDown(SDL_GetKeyFromScancode(SDL_Scancode(s)));
        if (down.value_or(false)) continue;
        held_.reset(std::size_t(s));
        heldBits_[std::size_t(s)] = 0;
    }
}

void SdlHost::releaseAllKeys() {
    controller_->keyUp(PortKey::Rewind);  // its release goes to someone else
    held_.reset();
    heldBits_.fill(0);
}

// The pointer hides over the picture two seconds after it last moved.
void SdlHost::updatePointer() {
    if (pointerShown_ && windowNow() - lastMotion_ >= POINTER_TIME) {
        pointerShown_ = false;
        SDL_ShowCursor(SDL_DISABLE);
    }
}

// --- fullscreen, the grab, the fatal error ---

void SdlHost::toggleFullscreen() {
    const bool full = (SDL_GetWindowFlags(window_.get()) & SDL_WINDOW_FULLSCREEN) != 0;
    if (!full) {
        SDL_Rect r;
        SDL_GetWindowPosition(window_.get(), &r.x, &r.y);
        SDL_GetWindowSize(window_.get(), &r.w, &r.h);
        windowed_ = r;
    }
    if (SDL_SetWindowFullscreen(window_.get(), full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP) != 0) {
        const char* where = full ? "back to the window" : "to fullscreen";
        report(std::string("cannot switch ") + where + ": " + SDL_GetError());
        controller_->showMessage(std::string("Cannot switch ") + where, windowNow());
        return;
    }
    if (full) leaveFullscreen();
    renderer_->invalidate();
}

// Back in the window: its size and place as they were before fullscreen
// (a window manager may otherwise put it elsewhere).
void SdlHost::leaveFullscreen() {
    if (SDL_GetWindowFlags(window_.get()) & SDL_WINDOW_FULLSCREEN) SDL_SetWindowFullscreen(window_.get(), 0);
    if (!windowed_) return;
    SDL_SetWindowSize(window_.get(), windowed_->w, windowed_->h);
    SDL_SetWindowPosition(window_.get(), windowed_->x, windowed_->y);
    windowed_.reset();
}

// The keyboard is grabbed while the window has the focus and the game runs,
// so that the window manager does not take Alt; a paused game lets it go.
void SdlHost::updateGrab() {
    if (!options_.grab || !controller_) return;
    const bool grab = focused_ && !controller_->ended() && (controller_->freezes() & FREEZE_PAUSE) == 0;
    SDL_SetWindowKeyboardGrab(window_.get(), grab ? SDL_TRUE : SDL_FALSE);
}

void SdlHost::fatalErrorShown(const std::string& message) {
    if (options_.grab) SDL_SetWindowKeyboardGrab(window_.get(), SDL_FALSE);
    leaveFullscreen();  // a message box may not show over a fullscreen window
    const SDL_MessageBoxButtonData button{
        SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT | SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, 0, "OK"};
    const SDL_MessageBoxData box{SDL_MESSAGEBOX_ERROR, window_.get(), "retrace", message.c_str(), 1, &button, nullptr};
    int pressed = 0;
    if (SDL_ShowMessageBox(&box, &pressed) == 0) return;
    // No message box here: wait in the window for a key (one already typed
    // counts, as one waiting in the BIOS buffer would), or for it to close.
    SDL_Event event;
    for (;;) {
        if (options_.endSignalled && options_.endSignalled()) return;
        if (!SDL_WaitEventTimeout(&event, FROZEN_WAIT_MS)) continue;
        if (event.type == SDL_QUIT) return;
        if (event.type == SDL_KEYDOWN && !event.key.repeat) return;
        if (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_CLOSE) return;
        if (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_EXPOSED) {
            renderer_->invalidate();
            show();
        }
    }
}

}  // namespace

std::unique_ptr<WindowHost> makeSdlHost(const SdlOptions& options) { return std::make_unique<SdlHost>(options); }

}  // namespace retrace
