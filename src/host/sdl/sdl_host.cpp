// SPDX-License-Identifier: GPL-2.0-or-later
#include "host/sdl/sdl_host.hpp"

#include <SDL.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "capture/capture_folder.hpp"
#include "capture/png_writer.hpp"
#include "host/sdl/display_lost.hpp"
#include "host/sdl/gamepad.hpp"
#include "host/sdl/gpu_probe.hpp"
#include "host/sdl/quiet_stderr.hpp"
#include "host/sdl/refresh_pacer.hpp"
#include "host/sdl/sdl_keys.hpp"
#include "host/sdl/x11_keys.hpp"
#include "picture/layout.hpp"
#include "picture/osd_text.hpp"
#include "picture/overlay.hpp"
#include "picture/scaler.hpp"
#include "picture/screen_frame.hpp"

namespace retrace {

namespace {

// True when the renderer draws through OpenGL and that OpenGL is a software
// rasterizer (Mesa's llvmpipe, softpipe or swrast).
bool openGlIsSoftware(SDL_Renderer* renderer) {
    SDL_RendererInfo info;
    if (SDL_GetRendererInfo(renderer, &info) != 0 || !info.name) return false;
    const std::string name = info.name;
    if (name.rfind("opengl", 0) != 0) return false;
    using GetString = const unsigned char* (*)(unsigned);
    auto getString = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
    if (!getString) return false;
    constexpr unsigned GL_RENDERER_NAME = 0x1F01;  // GL_RENDERER
    const unsigned char* text = getString(GL_RENDERER_NAME);
    if (!text) return false;
    return isSoftwareRasterizer(reinterpret_cast<const char*>(text));
}

// Our own scaler writes 32-bit pixels with a byte per channel; the window's
// surface is one of those on any usual display (X11 at depth 24 or 32).
std::optional<PixelFormat> ownPixelFormat(const SDL_PixelFormat* f) {
    if (!f || f->BytesPerPixel != 4) return std::nullopt;
    for (Uint32 mask : {f->Rmask, f->Gmask, f->Bmask})
        if (mask != 0xFFu && mask != 0xFF00u && mask != 0xFF0000u && mask != 0xFF000000u) return std::nullopt;
    return PixelFormat{f->Rshift, f->Gshift, f->Bshift, f->Amask};
}

}  // namespace

namespace {

struct WindowDeleter {
    void operator()(SDL_Window* w) const { SDL_DestroyWindow(w); }
};
struct RendererDeleter {
    void operator()(SDL_Renderer* r) const { SDL_DestroyRenderer(r); }
};
struct TextureDeleter {
    void operator()(SDL_Texture* t) const { SDL_DestroyTexture(t); }
};
using WindowPtr = std::unique_ptr<SDL_Window, WindowDeleter>;
using RendererPtr = std::unique_ptr<SDL_Renderer, RendererDeleter>;
using TexturePtr = std::unique_ptr<SDL_Texture, TextureDeleter>;

constexpr Uint32 VIDEO_SUBSYSTEMS = SDL_INIT_VIDEO | SDL_INIT_EVENTS;

// Starts SDL's video on a real display. Left to itself SDL falls back to
// its "offscreen" driver when there is no display, and the game would run
// in a window nobody sees; so unless SDL_VIDEODRIVER names a driver, each
// driver that shows something is tried in SDL's order, and the reasons they
// give are the error when none works.
void startVideo() {
    // The drivers' libraries say their own reasons on stderr as they are
    // tried (libwayland: "XDG_RUNTIME_DIR is invalid"); the program says
    // them in one line of its own.
    QuietStderr quiet;
    const char* asked = SDL_getenv("SDL_VIDEODRIVER");
    if (asked && *asked) {
        if (SDL_InitSubSystem(VIDEO_SUBSYSTEMS) != 0) throw NoDisplayError(SDL_GetError());
        return;
    }
    std::string reasons;
    for (int i = 0; i < SDL_GetNumVideoDrivers(); ++i) {
        const std::string name = SDL_GetVideoDriver(i);
        if (name == "offscreen" || name == "dummy" || name == "evdev") continue;
        SDL_SetHint(SDL_HINT_VIDEODRIVER, name.c_str());
        const bool started = SDL_InitSubSystem(VIDEO_SUBSYSTEMS) == 0;
        if (!started) reasons += (reasons.empty() ? "" : ", ") + std::string(SDL_GetError());
        SDL_ResetHint(SDL_HINT_VIDEODRIVER);
        if (started) return;
    }
    throw NoDisplayError(reasons.empty() ? "SDL has no video driver for a display" : reasons);
}

// SDL's video and event subsystems, for as long as the host lives. The sound
// starts SDL's audio on its own; SDL counts the users of each subsystem.
class VideoSubsystem {
public:
    VideoSubsystem() {
        startVideo();
        watchDisplayConnection();
    }
    ~VideoSubsystem() { SDL_QuitSubSystem(VIDEO_SUBSYSTEMS); }
    VideoSubsystem(const VideoSubsystem&) = delete;
    VideoSubsystem& operator=(const VideoSubsystem&) = delete;
};

PaceTime paceNow() { return std::chrono::time_point_cast<Nanos>(PaceClock::now()); }

double milliseconds(Nanos t) { return double(t.count()) / 1e6; }

// Why the machine stands still; it goes on when no reason is left.
constexpr unsigned FREEZE_PAUSE = 1;  // the Pause key
constexpr unsigned FREEZE_FOCUS = 2;  // the window lost the focus

// Waiting for events while frozen: long enough not to spin, short enough
// that a signal's quit is seen at once.
constexpr int FROZEN_WAIT_MS = 100;

// A monitor that does not tell its rate is taken to run at 60 Hz.
constexpr int DEFAULT_MONITOR_HZ = 60;

// The port's display: how long its texts show, and the pointer.
constexpr std::chrono::milliseconds MESSAGE_TIME{2000};       // a message, before it fades
constexpr std::chrono::milliseconds FADE_TIME{500};           // fading out
constexpr std::chrono::milliseconds HELP_TIME{10'000};        // the key help, fade included
constexpr std::chrono::seconds IDLE_HELP_TIME{60};            // the attract screen without a key, then the help again
constexpr std::chrono::milliseconds QUIT_CONFIRM_TIME{2000};  // for the second Escape
constexpr std::chrono::milliseconds POINTER_TIME{2000};       // without motion, then the pointer hides
constexpr int ANIMATED_WAIT_MS = 20;                          // waiting while frozen with a text fading

// The port's panels over the picture, in the order they are laid.
enum PanelIndex { PANEL_BEST, PANEL_RECORDING, PANEL_HELP, PANEL_MESSAGE, PANEL_COUNT };

// A key's name as the help writes it: the arrows as arrows.
std::string keyLabel(const Binding& b) {
    if (b.code == SDLK_LEFT) return "\u2190";
    if (b.code == SDLK_RIGHT) return "\u2192";
    if (b.code == SDLK_UP) return "\u2191";
    if (b.code == SDLK_DOWN) return "\u2193";
    return bindingName(b);
}

// The keys of a list, by their labels, `first` in front ("Ctrl/←").
std::string keyList(std::string first, const BindingList& list, const char* between) {
    for (const Binding& b : list) {
        if (b.kind != Binding::Kind::Key) continue;
        first += (first.empty() ? "" : between) + keyLabel(b);
    }
    return first;
}

bool containsKey(const BindingList& list, SDL_Keycode key) {
    for (const Binding& b : list)
        if (b.kind == Binding::Kind::Key && b.code == key) return true;
    return false;
}

bool containsButton(const BindingList& list, int button) {
    for (const Binding& b : list)
        if (b.kind == Binding::Kind::PadButton && b.code == button) return true;
    return false;
}

// 255 until `fadeFrom`, then down to 0 over FADE_TIME.
int opacityAt(PaceTime now, PaceTime fadeFrom) {
    if (now < fadeFrom) return 255;
    const auto into = now - fadeFrom;
    if (into >= FADE_TIME) return 0;
    return int(255 - 255 * into.count() / std::chrono::duration_cast<Nanos>(FADE_TIME).count());
}

class SdlHost final : public WindowHost {
public:
    explicit SdlHost(const SdlOptions& options);
    ~SdlHost() override;

    void beginRefresh(Machine& machine, std::int64_t refresh) override;
    void present(const Machine& machine) override;
    void paletteWritten(const Machine& machine, std::uint8_t index) override;
    void fatalErrorShown(const std::string& message) override;
    void showRunStatus(bool attract, std::optional<std::int64_t> best) override;

private:
    void pace(std::int64_t refresh);
    void pumpEvents(Machine& machine);
    void handleEvent(Machine& machine, const SDL_Event& event);
    void handleWindowEvent(Machine& machine, const SDL_WindowEvent& event);
    void handleKeyDown(Machine& machine, const SDL_KeyboardEvent& key);
    void waitWhileFrozen(Machine& machine);
    void setFrozen(unsigned reason, bool on);
    void endRun(Machine& machine);
    void toggleFullscreen();
    void leaveFullscreen();
    void saveScreenshot(const Machine& machine);
    void updateGrab();
    void chooseRenderer();
    void createRenderer();
    void createTextures();
    void renderFrame();
    void renderWithSdl();
    void drawOwn(const ScreenImage* image);
    void readMonitorPeriod();
    // The port's own keys and display.
    void handleEscape(Machine& machine, bool repeat);
    void togglePause();
    void changeVolume(int step);
    void toggleHelp();
    void showMessage(std::string text, bool sticky = false);
    bool layoutPanels(const Rect& picture);
    void drawPanelsWithSdl();
    bool animating() const;
    void releaseKeysNotDown();
    void releaseAllKeys();
    void updatePointer();
    void typeKey(Machine& machine, const KeyCode& code);

    SdlOptions options_;
    VideoSubsystem video_;
    WindowPtr window_;

    // Our own renderer: the scaler draws the picture's changes straight
    // into the window's surface, and only their rectangles are sent.
    bool own_ = false;
    std::string why_;  // why this renderer draws, for --verbose
    PictureScaler scaler_;
    SDL_Surface* surface_ = nullptr;  // the window's surface the picture was last drawn into
    void* surfacePixels_ = nullptr;
    int surfaceWidth_ = 0, surfaceHeight_ = 0;
    Rect dest_;
    std::array<Rgb6, SCREEN_HEIGHT> entry0Rows_{};
    std::vector<SDL_Rect> sent_;
    std::vector<Rect> pictureRects_, changed_;  // drawn this time, in the window's pixels

    // SDL's renderer.
    RendererPtr renderer_;
    TexturePtr screenTexture_;    // the screen through the palette, 320 × 200
    TexturePtr prescaleTexture_;  // the screen scaled up by whole factors
    int prescaleWidth_ = 0, prescaleHeight_ = 0;
    bool renderTargets_ = false;
    int maxTextureWidth_ = 0, maxTextureHeight_ = 0;
    std::string rendererName_;

    // The last refresh shown, as ARGB pixels, and whether it is newer than
    // what the window shows.
    std::vector<std::uint32_t> frame_;
    bool framePending_ = false;
    Entry0Timeline entry0_;
    PaceTime refreshStart_;

    RefreshPacer pacer_;
    std::optional<PaceTime> lastBlank_;
    Nanos monitorPeriod_{};

    HeldKeys held_;
    // The shift-state bits each held key stands for through the bindings.
    std::array<std::uint8_t, SDL_NUM_SCANCODES> boundHeld_{};
    std::unique_ptr<Gamepads> gamepads_;
    bool focused_ = false;
    unsigned frozen_ = 0;
    PaceTime frozenSince_{};
    bool ended_ = false;
    bool redraw_ = false;

    std::int64_t refreshes_ = 0, presented_ = 0, unchanged_ = 0, late_ = 0, stalls_ = 0;
    Nanos drawingTime_{}, longestDrawing_{};  // spent drawing and sending the picture

    // The keyboard as the X server holds it (X11 only).
    std::unique_ptr<X11Keys> x11Keys_;

    // The port's display. A panel is drawn for its text at its scale, laid
    // over the picture by our own renderer (its Overlay) or drawn from a
    // texture by SDL's.
    struct Panel {
        Overlay overlay;
        TexturePtr texture;
        const Bitmap* textured = nullptr;  // what the texture holds
        std::shared_ptr<const Bitmap> bitmap;
        std::string text;
        int scale = 0, columns = 0;
        Rect where;  // in the window's pixels
        int opacity = 0;
    };
    std::array<Panel, PANEL_COUNT> panels_;
    std::string keyHelp_, pausedText_;
    std::string message_;
    bool messageSticky_ = false;
    PaceTime messageAt_{};
    PaceTime helpUntil_{};    // the key help shows until then
    bool helpAsked_ = false;  // with F1: also away from the attract screen
    bool attract_ = false, attractSeen_ = false;
    std::optional<std::int64_t> best_;
    PaceTime lastKey_{};                // the last key pressed, or the help shown
    std::optional<PaceTime> escapeAt_;  // the first Escape, waiting for a second
    int volume_ = 100;
    CaptureFolder captureFolder_;
    bool pointerShown_ = true;
    PaceTime lastMotion_{};
    // The window's place and size before fullscreen, to come back to.
    std::optional<SDL_Rect> windowed_;
};

SdlHost::SdlHost(const SdlOptions& options)
    : options_(options),
      frame_(SCREEN_BYTES, argbOf(Rgb6{})),
      refreshStart_(paceNow()),
      volume_(options.volume),
      captureFolder_(options.captureDir) {
    int scale = options_.scale;
    SDL_Rect usable;
    const bool knowsScreen = SDL_GetDisplayUsableBounds(0, &usable) == 0;
    const int fits = knowsScreen ? fittingScale(usable.w, usable.h, options_.aspect) : 2;
    if (scale <= 0) {
        scale = fits;
    } else if (knowsScreen && scale > fits) {
        // A window larger than the screen would put its title bar out of reach.
        if (!options_.fullscreen)
            std::cerr << "retrace: warning: scale " << scale << " does not fit the screen (" << usable.w << " x "
                      << usable.h << " usable); using scale " << fits << "\n";
        scale = fits;
    }
    const int height = logicalHeight(options_.aspect);
    Uint32 windowFlags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
    if (options_.fullscreen) windowFlags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    window_.reset(SDL_CreateWindow("retrace", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, SCREEN_WIDTH * scale,
                                   height * scale, windowFlags));
    if (!window_) throw NoDisplayError(SDL_GetError());
    SDL_SetWindowMinimumSize(window_.get(), SCREEN_WIDTH, height);

    // A software renderer writes the window's own surface, not an OpenGL
    // texture standing for it: on a machine without a GPU that texture costs
    // more than the game. SDL_FRAMEBUFFER_ACCELERATION in the environment still decides.
    SDL_SetHintWithPriority(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0", SDL_HINT_DEFAULT);
    chooseRenderer();
    if (own_) {
        SDL_Surface* surface = SDL_GetWindowSurface(window_.get());
        if (!surface) throw NoDisplayError(SDL_GetError());
        if (auto format = ownPixelFormat(surface->format)) {
            scaler_.setFormat(*format);
        } else {
            own_ = false;
            why_ += std::string(", but the window's pixels are ") + SDL_GetPixelFormatName(surface->format->format);
        }
    }
    if (!own_) createRenderer();

    focused_ = (SDL_GetWindowFlags(window_.get()) & SDL_WINDOW_INPUT_FOCUS) != 0;
    x11Keys_ = X11Keys::forWindow(window_.get());
    const Bindings& b = options_.bindings;
    keyHelp_ = "Any key: play \u00B7 " + keyList("Ctrl", b.left, "/") + ": left \u00B7 " +
               keyList("Alt", b.right, "/") + ": right \u00B7 " + keyList("right Shift", b.fire, "/") + ": fire";
    if (const std::string pause = keyList("", b.pause, "/"); !pause.empty()) keyHelp_ += " \u00B7 " + pause + ": pause";
    keyHelp_ += " \u00B7 Esc: quit \u00B7 F1: keys \u00B7 F7/F8: volume \u00B7 F11: fullscreen \u00B7 F12: screenshot";
    const std::string goOn = keyList("", b.pause, " or ");
    pausedText_ = "Paused \u2014 " + (goOn.empty() ? std::string() : goOn + " to go on, ") + "Esc to quit";
    lastMotion_ = lastKey_ = paceNow();
    updateGrab();
    readMonitorPeriod();
    // With scripted input the script is the only keyboard, and no gamepad plays.
    if (options_.gamepads && !options_.scriptedInput) gamepads_ = std::make_unique<Gamepads>();
    renderFrame();  // black until the first refresh is shown
}

SdlHost::~SdlHost() {
    if (!options_.verbose) return;
    const char* driver = SDL_GetCurrentVideoDriver();
    char drawing[64];
    std::snprintf(drawing, sizeof drawing, "%.1f ms a frame, %.1f ms at most",
                  milliseconds(presented_ ? drawingTime_ / presented_ : Nanos(0)), milliseconds(longestDrawing_));
    const std::string renderer = own_ ? "own renderer" : "SDL's " + rendererName_ + " renderer";
    std::cerr << "retrace: window (" << (driver ? driver : "?") << ", " << renderer << ": " << why_
              << "): " << refreshes_ << " refreshes, " << presented_ << " frames shown, " << unchanged_
              << " unchanged, " << late_ << " refreshes began late, " << stalls_
              << " stalls of more than a refresh; drawing took " << drawing << "\n";
}

// Our own renderer where no GPU draws, unless the user chose.
void SdlHost::chooseRenderer() {
    if (options_.renderer != SdlRenderer::Auto) {
        own_ = options_.renderer == SdlRenderer::Own;
        why_ = own_ ? "--renderer own" : "--renderer sdl";
        return;
    }
    if (const char* driver = SDL_GetHint(SDL_HINT_RENDER_DRIVER); driver && *driver) {
        own_ = false;
        why_ = std::string("SDL_RENDER_DRIVER=") + driver;
        return;
    }
    GpuFinding gpu = findGpu(options_.gpuProbe);
    own_ = !gpu.gpu;
    why_ = gpu.why;
}

void SdlHost::createRenderer() {
    const Uint32 vsync = options_.vsync ? SDL_RENDERER_PRESENTVSYNC : 0;
    renderer_.reset(
        SDL_CreateRenderer(window_.get(), -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_TARGETTEXTURE | vsync));
    if (!renderer_) renderer_.reset(SDL_CreateRenderer(window_.get(), -1, vsync));
    if (!renderer_) renderer_.reset(SDL_CreateRenderer(window_.get(), -1, SDL_RENDERER_SOFTWARE));
    if (!renderer_) throw NoDisplayError(SDL_GetError());
    // An OpenGL that is itself drawn by the CPU (a machine without a GPU, a
    // virtual display) costs several times what SDL's own software renderer
    // does; use that instead, unless the user chose a renderer.
    if (!SDL_GetHint(SDL_HINT_RENDER_DRIVER) && openGlIsSoftware(renderer_.get())) {
        renderer_.reset();
        renderer_.reset(SDL_CreateRenderer(window_.get(), -1, SDL_RENDERER_SOFTWARE | SDL_RENDERER_TARGETTEXTURE));
        if (!renderer_) throw NoDisplayError(SDL_GetError());
    }
    SDL_RendererInfo info;
    if (SDL_GetRendererInfo(renderer_.get(), &info) == 0) {
        renderTargets_ = (info.flags & SDL_RENDERER_TARGETTEXTURE) != 0;
        maxTextureWidth_ = info.max_texture_width;
        maxTextureHeight_ = info.max_texture_height;
        rendererName_ = info.name ? info.name : "";
    }
    createTextures();
    if (!screenTexture_) throw NoDisplayError(SDL_GetError());
}

void SdlHost::createTextures() {
    if (!renderer_) return;
    prescaleTexture_.reset();
    prescaleWidth_ = prescaleHeight_ = 0;
    screenTexture_.reset(SDL_CreateTexture(renderer_.get(), SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                           SCREEN_WIDTH, SCREEN_HEIGHT));
}

void SdlHost::readMonitorPeriod() {
    SDL_DisplayMode mode;
    int display = SDL_GetWindowDisplayIndex(window_.get());
    int hz = display >= 0 && SDL_GetCurrentDisplayMode(display, &mode) == 0 ? mode.refresh_rate : 0;
    if (hz <= 0) hz = DEFAULT_MONITOR_HZ;
    monitorPeriod_ = Nanos(1'000'000'000LL / hz);
}

// --- refreshes ---

void SdlHost::beginRefresh(Machine& machine, std::int64_t refresh) {
    ++refreshes_;
    // Once the run is ending nothing is paced: the game winds down at once.
    if (!ended_ && !machine.endRequested()) pace(refresh);
    pumpEvents(machine);
    if (frozen_) waitWhileFrozen(machine);
    updatePointer();
    if (!options_.scriptedInput) {
        // The original keys, the bound keys and the gamepads, together.
        std::uint8_t shift = shiftStateForKeys(held_);
        for (std::uint8_t bits : boundHeld_) shift |= bits;
        if (gamepads_) shift |= gamepads_->shiftBits(options_.bindings);
        machine.keyboard().setShiftState(shift);
    }
}

// Sleeps until the refresh's deadline; with vsync, shows the newest refresh
// first if the monitor's blank comes before it.
void SdlHost::pace(std::int64_t refresh) {
    PaceTime now = paceNow();
    RefreshPacer::Plan plan = pacer_.plan(refresh, now);
    if (plan.start == RefreshPacer::Start::Late) ++late_;
    if (plan.start == RefreshPacer::Start::Stalled) ++stalls_;
    if (options_.vsync && framePending_ && presentBeforeDeadline(now, lastBlank_, monitorPeriod_, plan.begin)) {
        renderFrame();
        now = paceNow();
    }
    if (now < plan.begin) std::this_thread::sleep_until(plan.begin);
}

void SdlHost::present(const Machine& machine) {
    // A palette reset without a write (a new display mode) leaves nothing of the timeline.
    if (entry0_.last() != machine.palette()[0]) entry0_.reset(machine.palette()[0]);
    if (own_) {
        // Shown at once: a window's surface has no vertical sync to wait for.
        if (entry0_.changed()) entry0_.fillRows(entry0Rows_.data());
        const ScreenImage image{machine.screen(), &machine.palette(), machine.pixelMask(),
                                entry0_.changed() ? entry0Rows_.data() : nullptr};
        entry0_.reset(machine.palette()[0]);
        drawOwn(&image);
        refreshStart_ = paceNow();
        return;
    }
    convertScreen(machine.screen(), machine.palette(), machine.pixelMask(), entry0_, frame_.data());
    entry0_.reset(machine.palette()[0]);
    framePending_ = true;
    if (!options_.vsync) renderFrame();
    // The beam starts down the new frame as the game's work resumes: the
    // time spent drawing the window is not the game's.
    refreshStart_ = paceNow();
}

void SdlHost::paletteWritten(const Machine& machine, std::uint8_t index) {
    if (index == 0) entry0_.change(scanRowAt(paceNow() - refreshStart_), machine.palette()[0]);
}

// Shows the last refresh again (a new window size, an exposed window).
void SdlHost::renderFrame() {
    if (own_) drawOwn(nullptr);
    else renderWithSdl();
}

// Draws `image`'s changes into the window's surface and sends their
// rectangles; without an image, draws (on a new surface) or sends (when
// exposed) the whole picture of the last one again.
void SdlHost::drawOwn(const ScreenImage* image) {
    if (SDL_GetWindowFlags(window_.get()) & SDL_WINDOW_MINIMIZED) return;
    const PaceTime began = paceNow();
    SDL_Surface* surface = SDL_GetWindowSurface(window_.get());
    if (!surface) return;
    bool whole = redraw_;
    redraw_ = false;
    if (surface != surface_ || surface->pixels != surfacePixels_ || surface->w != surfaceWidth_ ||
        surface->h != surfaceHeight_) {
        // A new surface (the window was made or resized): black, with the picture in its place.
        surface_ = surface;
        surfacePixels_ = surface->pixels;
        surfaceWidth_ = surface->w;
        surfaceHeight_ = surface->h;
        dest_ = screenLayout(surface->w, surface->h, options_.aspect).dest;
        SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0, 0, 0));
        scaler_.setSize(dest_.w, dest_.h);
        scaler_.invalidate();
        whole = true;
    }
    if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0) return;
    auto* pixels = static_cast<std::uint8_t*>(surface->pixels) + std::ptrdiff_t(dest_.y) * surface->pitch;
    auto* out = reinterpret_cast<std::uint32_t*>(pixels) + dest_.x;
    const std::ptrdiff_t pitch = surface->pitch / std::ptrdiff_t(sizeof(std::uint32_t));
    // An image draws what changed; none draws the whole picture again when
    // it is needed, and otherwise only what the port's panels change.
    static const std::vector<Rect> nothing;
    const std::vector<Rect>& drawn = image   ? scaler_.draw(*image, out, pitch)
                                     : whole ? scaler_.redraw(out, pitch)
                                             : nothing;
    // The picture's rectangles in the window, then the panels laid over them.
    pictureRects_.clear();
    for (const Rect& r : drawn) pictureRects_.push_back({dest_.x + r.x, dest_.y + r.y, r.w, r.h});
    changed_ = pictureRects_;
    layoutPanels(dest_);
    auto* all = static_cast<std::uint32_t*>(surface->pixels);
    for (Panel& panel : panels_) {
        panel.overlay.show(panel.opacity > 0 ? panel.bitmap : nullptr, panel.where.x, panel.where.y, panel.opacity);
        const std::vector<Rect>& more = panel.overlay.compose(all, pitch, surface->w, surface->h, pictureRects_, whole);
        changed_.insert(changed_.end(), more.begin(), more.end());
    }
    if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
    if (whole) {
        SDL_UpdateWindowSurface(window_.get());
    } else if (!changed_.empty()) {
        sent_.clear();
        for (const Rect& r : changed_) sent_.push_back({r.x, r.y, r.w, r.h});
        SDL_UpdateWindowSurfaceRects(window_.get(), sent_.data(), int(sent_.size()));
    } else {
        if (image) ++unchanged_;  // nothing changed: nothing is sent
        return;
    }
    if (!image && pictureRects_.empty() && !whole) return;  // only the panels changed
    lastBlank_ = paceNow();
    ++presented_;
    drawingTime_ += *lastBlank_ - began;
    longestDrawing_ = std::max(longestDrawing_, *lastBlank_ - began);
}

// Draws the last refresh with SDL's renderer: the screen scaled up by whole
// factors with nearest-neighbour into a texture, then into the picture's
// rectangle with linear filtering, black around it.
void SdlHost::renderWithSdl() {
    framePending_ = false;
    if (SDL_GetWindowFlags(window_.get()) & SDL_WINDOW_MINIMIZED) return;
    const PaceTime began = paceNow();
    SDL_Renderer* r = renderer_.get();
    SDL_UpdateTexture(screenTexture_.get(), nullptr, frame_.data(), SCREEN_WIDTH * int(sizeof(std::uint32_t)));
    int outputWidth = 0, outputHeight = 0;
    SDL_GetRendererOutputSize(r, &outputWidth, &outputHeight);
    ScreenLayout layout = screenLayout(outputWidth, outputHeight, options_.aspect);

    SDL_Texture* source = screenTexture_.get();
    // A whole scale in both directions needs no prescaled copy: nearest-neighbour is exact.
    const bool exact =
        layout.dest.w == SCREEN_WIDTH * layout.prescaleX && layout.dest.h == SCREEN_HEIGHT * layout.prescaleY;
    const bool growing = layout.dest.w > SCREEN_WIDTH || layout.dest.h > SCREEN_HEIGHT;
    if (renderTargets_ && growing && !exact) {
        int width = SCREEN_WIDTH * layout.prescaleX, height = SCREEN_HEIGHT * layout.prescaleY;
        if (maxTextureWidth_ > 0 && width > maxTextureWidth_)
            width = SCREEN_WIDTH * std::max(1, maxTextureWidth_ / SCREEN_WIDTH);
        if (maxTextureHeight_ > 0 && height > maxTextureHeight_)
            height = SCREEN_HEIGHT * std::max(1, maxTextureHeight_ / SCREEN_HEIGHT);
        if (width != prescaleWidth_ || height != prescaleHeight_) {
            prescaleTexture_.reset(
                SDL_CreateTexture(r, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, width, height));
            if (prescaleTexture_) SDL_SetTextureScaleMode(prescaleTexture_.get(), SDL_ScaleModeLinear);
            prescaleWidth_ = width;
            prescaleHeight_ = height;
        }
        if (prescaleTexture_ && SDL_SetRenderTarget(r, prescaleTexture_.get()) == 0) {
            SDL_SetTextureScaleMode(screenTexture_.get(), SDL_ScaleModeNearest);
            SDL_RenderCopy(r, screenTexture_.get(), nullptr, nullptr);
            SDL_SetRenderTarget(r, nullptr);
            source = prescaleTexture_.get();
        }
    }
    if (source == screenTexture_.get())
        // Shown as it is, or scaled up without a render target (nearest:
        // crisp, if uneven), or shrunk into a small window (linear).
        SDL_SetTextureScaleMode(source, exact || growing ? SDL_ScaleModeNearest : SDL_ScaleModeLinear);
    SDL_SetRenderDrawColor(r, 0, 0, 0, 255);
    SDL_RenderClear(r);
    SDL_Rect dest{layout.dest.x, layout.dest.y, layout.dest.w, layout.dest.h};
    SDL_RenderCopy(r, source, nullptr, &dest);
    layoutPanels(layout.dest);
    drawPanelsWithSdl();
    SDL_RenderPresent(r);
    lastBlank_ = paceNow();
    ++presented_;
    drawingTime_ += *lastBlank_ - began;
    longestDrawing_ = std::max(longestDrawing_, *lastBlank_ - began);
}

// --- events ---

void SdlHost::pumpEvents(Machine& machine) {
    SDL_Event event;
    while (SDL_PollEvent(&event)) handleEvent(machine, event);
    if (options_.endSignalled && options_.endSignalled()) endRun(machine);
}

void SdlHost::handleEvent(Machine& machine, const SDL_Event& event) {
    switch (event.type) {
    case SDL_QUIT:  // the last window closed
        endRun(machine);
        break;
    case SDL_WINDOWEVENT:
        handleWindowEvent(machine, event.window);
        break;
    case SDL_KEYDOWN:
        if (event.key.keysym.scancode < SDL_NUM_SCANCODES) {
            held_.set(event.key.keysym.scancode);
            boundHeld_[event.key.keysym.scancode] = shiftBitsForKey(options_.bindings, event.key.keysym.sym);
        }
        handleKeyDown(machine, event.key);
        break;
    case SDL_KEYUP:
        if (event.key.keysym.scancode < SDL_NUM_SCANCODES) {
            held_.reset(event.key.keysym.scancode);
            boundHeld_[event.key.keysym.scancode] = 0;
        }
        break;
    case SDL_CONTROLLERDEVICEADDED:
    case SDL_CONTROLLERDEVICEREMOVED:
    case SDL_CONTROLLERBUTTONDOWN:
        // Start and Back type keys, as the keyboard's keys do; a button of
        // the port's pause pauses instead.
        if (!gamepads_) break;
        if (event.type == SDL_CONTROLLERBUTTONDOWN && containsButton(options_.bindings.pause, event.cbutton.button)) {
            lastKey_ = paceNow();
            togglePause();
            break;
        }
        if (auto key = gamepads_->handleEvent(event)) {
            lastKey_ = paceNow();
            if (*key == KEYCODE_ESCAPE) handleEscape(machine, false);
            else if (!frozen_ && !ended_) typeKey(machine, *key);
        }
        break;
    case SDL_MOUSEMOTION:
        lastMotion_ = paceNow();
        if (!pointerShown_) {
            pointerShown_ = true;
            SDL_ShowCursor(SDL_ENABLE);
        }
        break;
    case SDL_SYSWMEVENT:
        // A grab by the desktop (a window manager's menu, a shortcut) takes
        // the keyboard without a focus change SDL reports: the releases
        // made meanwhile are never seen, so every key counts as released;
        // when the keyboard comes back, the keys that are not really down go.
        if (!x11Keys_ || !event.syswm.msg) break;
        switch (x11Keys_->news(*event.syswm.msg)) {
        case X11KeyboardNews::Taken:
            releaseAllKeys();
            break;
        case X11KeyboardNews::Returned:
            releaseKeysNotDown();
            break;
        case X11KeyboardNews::Nothing:
            break;
        }
        break;
    case SDL_RENDER_DEVICE_RESET:  // the textures are lost with the device
        createTextures();
        for (Panel& p : panels_) {
            p.texture.reset();
            p.textured = nullptr;
        }
        redraw_ = true;
        break;
    case SDL_RENDER_TARGETS_RESET:
        redraw_ = true;
        break;
    default:
        break;
    }
}

void SdlHost::handleWindowEvent(Machine& machine, const SDL_WindowEvent& event) {
    switch (event.event) {
    case SDL_WINDOWEVENT_CLOSE:
        endRun(machine);
        break;
    case SDL_WINDOWEVENT_FOCUS_LOST:
        // The keys are no longer seen going up: count them all released.
        focused_ = false;
        releaseAllKeys();
        updateGrab();
        if (options_.focusPause && !ended_) setFrozen(FREEZE_FOCUS, true);
        break;
    case SDL_WINDOWEVENT_FOCUS_GAINED:
        focused_ = true;
        releaseKeysNotDown();
        updateGrab();
        setFrozen(FREEZE_FOCUS, false);
        break;
    case SDL_WINDOWEVENT_EXPOSED:
    case SDL_WINDOWEVENT_SIZE_CHANGED:
    case SDL_WINDOWEVENT_RESTORED:
        redraw_ = true;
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
void SdlHost::handleKeyDown(Machine& machine, const SDL_KeyboardEvent& key) {
    const SDL_Keycode sym = key.keysym.sym;
    const Uint16 mod = key.keysym.mod;
    const bool repeat = key.repeat != 0;
    lastKey_ = paceNow();
    if (sym == SDLK_F11 || ((sym == SDLK_RETURN || sym == SDLK_KP_ENTER) && (mod & KMOD_ALT))) {
        if (!repeat) toggleFullscreen();
        return;
    }
    if (sym == SDLK_F9) {
        if (!repeat && options_.toggleCapture) options_.toggleCapture();
        return;
    }
    if (sym == SDLK_F12) {
        if (!repeat) saveScreenshot(machine);
        return;
    }
    if (sym == SDLK_F1) {
        if (!repeat) toggleHelp();
        return;
    }
    if (sym == SDLK_F7 || sym == SDLK_F8) {
        changeVolume(sym == SDLK_F7 ? -1 : 1);
        return;
    }
    if (containsKey(options_.bindings.pause, sym)) {
        if (!repeat) togglePause();
        return;
    }
    if (sym == SDLK_ESCAPE) {
        handleEscape(machine, repeat);
        return;
    }
    if (frozen_ || ended_ || options_.scriptedInput) return;
    if (auto code = keyCodeForSdlKey(sym, mod)) typeKey(machine, *code);
}

void SdlHost::typeKey(Machine& machine, const KeyCode& code) {
    if (options_.scriptedInput) return;
    machine.keyboard().type(code);
}

// Escape ends the program through the game's own Escape: at once while the
// port's pause holds the game (the pause has asked), else on the second
// press within two seconds (the first only asks), unless confirm-quit is off.
void SdlHost::handleEscape(Machine& machine, bool repeat) {
    if (ended_ || options_.scriptedInput) return;
    if (frozen_ & FREEZE_PAUSE) {
        if (repeat) return;
        setFrozen(FREEZE_PAUSE, false);
        typeKey(machine, KEYCODE_ESCAPE);
        return;
    }
    if (frozen_) return;
    if (!options_.confirmQuit) {
        typeKey(machine, KEYCODE_ESCAPE);
        return;
    }
    if (repeat) return;  // a held Escape asks once
    const PaceTime now = paceNow();
    if (escapeAt_ && now - *escapeAt_ <= QUIT_CONFIRM_TIME) {
        escapeAt_.reset();
        message_.clear();
        typeKey(machine, KEYCODE_ESCAPE);
        return;
    }
    escapeAt_ = now;
    showMessage("Press Esc again to quit");
}

void SdlHost::togglePause() {
    if (ended_) return;
    setFrozen(FREEZE_PAUSE, (frozen_ & FREEZE_PAUSE) == 0);
}

// F7 and F8: the audio device's level down or up, in tens of percent.
void SdlHost::changeVolume(int step) {
    volume_ = step < 0 ? std::max(0, (volume_ - 1) / 10 * 10) : std::min(100, volume_ / 10 * 10 + 10);
    const bool playing = !options_.onVolume || options_.onVolume(volume_);
    showMessage("Volume " + std::to_string(volume_) + " %" + (playing ? "" : " (no sound device)"));
}

void SdlHost::toggleHelp() {
    const PaceTime now = paceNow();
    if (now < helpUntil_) {
        helpUntil_ = now;
        helpAsked_ = false;
        return;
    }
    helpUntil_ = now + HELP_TIME;
    helpAsked_ = true;
}

void SdlHost::showMessage(std::string text, bool sticky) {
    message_ = std::move(text);
    messageSticky_ = sticky;
    messageAt_ = paceNow();
}

void SdlHost::showRunStatus(bool attract, std::optional<std::int64_t> best) {
    const PaceTime now = paceNow();
    if (attract && !attract_ && !options_.scriptedInput) {
        // The first attract screen of the run shows how to play.
        if (!attractSeen_) helpUntil_ = now + HELP_TIME;
        attractSeen_ = true;
    }
    // A minute on the attract screen without a key: the help again.
    if (attract && !options_.scriptedInput && now - lastKey_ >= IDLE_HELP_TIME && now >= helpUntil_) {
        helpUntil_ = now + HELP_TIME;
        lastKey_ = now;
    }
    attract_ = attract;
    best_ = best;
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
        boundHeld_[std::size_t(s)] = 0;
    }
}

void SdlHost::releaseAllKeys() {
    held_.reset();
    boundHeld_.fill(0);
}

// The pointer hides over the picture two seconds after it last moved.
void SdlHost::updatePointer() {
    if (pointerShown_ && paceNow() - lastMotion_ >= POINTER_TIME) {
        pointerShown_ = false;
        SDL_ShowCursor(SDL_DISABLE);
    }
}

// What each panel shows now, drawn for the picture's size and placed on
// it; true when any of it differs from what was laid before.
bool SdlHost::layoutPanels(const Rect& picture) {
    const PaceTime now = paceNow();
    if (message_.size() && !messageSticky_ && now >= messageAt_ + MESSAGE_TIME + FADE_TIME) message_.clear();
    if (escapeAt_ && now - *escapeAt_ > QUIT_CONFIRM_TIME) escapeAt_.reset();
    const int scale = textScaleFor(picture.h);
    const int margin = 2 * scale;
    const int columns =
        std::max(8, std::min(64, ((picture.w - 2 * margin) / scale - 2 * PANEL_PADDING + 1) / CELL_WIDTH));

    struct Want {
        std::string text;
        int opacity = 0;
    };
    std::array<Want, PANEL_COUNT> want;
    if (options_.osd) {
        if (attract_ && best_) {
            std::string digits = std::to_string(*best_);
            if (digits.size() < 4) digits.insert(0, 4 - digits.size(), '0');
            want[PANEL_BEST] = {"Best " + digits, 255};
        }
        // While F9's video capture runs.
        if (options_.capturing && options_.capturing()) want[PANEL_RECORDING] = {"REC", 255};
        if ((attract_ || helpAsked_) && now < helpUntil_)
            want[PANEL_HELP] = {keyHelp_, opacityAt(now, helpUntil_ - FADE_TIME)};
        if (!message_.empty())
            want[PANEL_MESSAGE] = {message_, messageSticky_ ? 255 : opacityAt(now, messageAt_ + MESSAGE_TIME)};
    }
    if (now >= helpUntil_) helpAsked_ = false;

    bool changed = false;
    int bottom = picture.y + picture.h - margin;  // the lowest row free for a panel at the foot
    for (int i = 0; i < PANEL_COUNT; ++i) {
        Panel& p = panels_[std::size_t(i)];
        const Want& w = want[std::size_t(i)];
        if (w.text.empty() || w.opacity <= 0) {
            changed |= p.opacity != 0;
            p.opacity = 0;
            continue;
        }
        if (!p.bitmap || p.text != w.text || p.scale != scale || p.columns != columns) {
            p.bitmap = std::make_shared<const Bitmap>(drawPanel(breakLines(w.text, columns), scale));
            p.text = w.text;
            p.scale = scale;
            p.columns = columns;
            changed = true;
        }
        Rect where{0, 0, p.bitmap->width, p.bitmap->height};
        if (i == PANEL_BEST) {
            where.x = picture.x + picture.w - where.w - margin;
            where.y = picture.y + margin;
        } else if (i == PANEL_RECORDING) {
            where.x = picture.x + margin;
            where.y = picture.y + margin;
        } else if (i == PANEL_MESSAGE && messageSticky_) {
            where.x = picture.x + (picture.w - where.w) / 2;
            where.y = picture.y + (picture.h - where.h) / 2;
        } else {
            // At the foot of the picture, a message above the key help.
            where.x = picture.x + (picture.w - where.w) / 2;
            where.y = bottom - where.h;
            bottom = where.y - margin;
        }
        changed |= where != p.where || w.opacity != p.opacity;
        p.where = where;
        p.opacity = w.opacity;
    }
    return changed;
}

// The panels over the picture with SDL's renderer, each from a texture.
void SdlHost::drawPanelsWithSdl() {
    for (Panel& p : panels_) {
        if (p.opacity <= 0 || !p.bitmap) continue;
        if (!p.texture || p.textured != p.bitmap.get()) {
            p.texture.reset(SDL_CreateTexture(renderer_.get(), SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC,
                                              p.bitmap->width, p.bitmap->height));
            p.textured = nullptr;
            if (!p.texture) continue;
            SDL_SetTextureBlendMode(p.texture.get(), SDL_BLENDMODE_BLEND);
            SDL_SetTextureScaleMode(p.texture.get(), SDL_ScaleModeNearest);
            SDL_UpdateTexture(p.texture.get(), nullptr, p.bitmap->pixels.data(),
                              p.bitmap->width * int(sizeof(std::uint32_t)));
            p.textured = p.bitmap.get();
        }
        SDL_SetTextureAlphaMod(p.texture.get(), Uint8(p.opacity));
        const SDL_Rect where{p.where.x, p.where.y, p.where.w, p.where.h};
        SDL_RenderCopy(renderer_.get(), p.texture.get(), nullptr, &where);
    }
}

// True while a panel is fading or about to: the frozen wait wakes often.
bool SdlHost::animating() const {
    const PaceTime now = paceNow();
    const bool messageFading = !message_.empty() && !messageSticky_;
    const bool helpShowing = now < helpUntil_;
    return options_.osd && (messageFading || helpShowing || pointerShown_);
}

void SdlHost::endRun(Machine& machine) {
    if (ended_) return;
    ended_ = true;
    machine.requestEnd();
    setFrozen(FREEZE_PAUSE | FREEZE_FOCUS, false);
    updateGrab();
}

// --- freezing ---

void SdlHost::setFrozen(unsigned reason, bool on) {
    const bool was = frozen_ != 0;
    const bool wasPaused = (frozen_ & FREEZE_PAUSE) != 0;
    frozen_ = on ? frozen_ | reason : frozen_ & ~reason;
    const bool is = frozen_ != 0;
    // The port's pause says so over the picture, in the window and in fullscreen.
    const bool paused = (frozen_ & FREEZE_PAUSE) != 0;
    const bool unfocused = (frozen_ & FREEZE_FOCUS) != 0;
    if (paused && !wasPaused) {
        escapeAt_.reset();
        showMessage(pausedText_, true);
    } else if (!paused && unfocused) {
        // Seen in fullscreen on another screen, or when the window comes back.
        showMessage("Paused \u2014 click the window to go on", true);
    } else if (!paused && messageSticky_) {
        message_.clear();
        messageSticky_ = false;
    }
    if (was == is) return;
    if (is) {
        frozenSince_ = paceNow();
    } else {
        // The frozen time is not the game's: every later deadline moves on by it.
        pacer_.shift(paceNow() - frozenSince_);
    }
    SDL_SetWindowTitle(window_.get(), is ? "retrace (paused)" : "retrace");
    updateGrab();
    if (options_.onFreeze) options_.onFreeze(is);
}

// No refresh advances while frozen: the events are served (the port's keys,
// focus, closing, redraws) and the host sleeps between them.
void SdlHost::waitWhileFrozen(Machine& machine) {
    renderFrame();
    redraw_ = false;
    while (frozen_) {
        SDL_Event event;
        if (SDL_WaitEventTimeout(&event, animating() ? ANIMATED_WAIT_MS : FROZEN_WAIT_MS)) handleEvent(machine, event);
        pumpEvents(machine);  // the rest, and an end signal
        updatePointer();
        if (!frozen_) break;
        if (own_) {
            drawOwn(nullptr);  // the whole picture when it needs it, else what the panels change
            continue;
        }
        int width = 0, height = 0;
        SDL_GetRendererOutputSize(renderer_.get(), &width, &height);
        if (layoutPanels(screenLayout(width, height, options_.aspect).dest) || redraw_) {
            redraw_ = false;
            renderWithSdl();
        }
    }
}

// --- the port's own functions ---

void SdlHost::toggleFullscreen() {
    const bool full = (SDL_GetWindowFlags(window_.get()) & SDL_WINDOW_FULLSCREEN) != 0;
    if (!full) {
        SDL_Rect r;
        SDL_GetWindowPosition(window_.get(), &r.x, &r.y);
        SDL_GetWindowSize(window_.get(), &r.w, &r.h);
        windowed_ = r;
    }
    if (SDL_SetWindowFullscreen(window_.get(), full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP) != 0) {
        std::cerr << "retrace: cannot switch " << (full ? "back to the window" : "to fullscreen") << ": "
                  << SDL_GetError() << "\n";
        return;
    }
    if (full) leaveFullscreen();
    redraw_ = true;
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

// Saves the screen as it stands as retrace-YYYYMMDD-HHMMSS.png in the
// capture folder (with -2, -3, … when that name is taken, also by another
// window meanwhile), and says where.
void SdlHost::saveScreenshot(const Machine& machine) {
    // Written whole or not at all.
    const OrFailure<std::filesystem::path> path = captureFolder_.writeNewFile("png", screenPng(machine));
    if (!path) {
        const std::string& error = path.failure().message;
        std::cerr << "retrace: cannot save a screenshot: " << error << "\n";
        showMessage("Cannot save a screenshot: " + error);
        return;
    }
    std::cerr << "retrace: screenshot saved to " << path->string() << "\n";
    showMessage("Screenshot saved: " + homeRelative(*path));
}

// The keyboard is grabbed while the window has the focus and the game runs,
// so that the window manager does not take Alt; a paused game lets it go.
void SdlHost::updateGrab() {
    if (!options_.grab) return;
    const bool grab = focused_ && !ended_ && (frozen_ & FREEZE_PAUSE) == 0;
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
        if (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_EXPOSED) renderFrame();
    }
}

}  // namespace

std::unique_ptr<WindowHost> makeSdlHost(const SdlOptions& options) { return std::make_unique<SdlHost>(options); }

}  // namespace retrace
