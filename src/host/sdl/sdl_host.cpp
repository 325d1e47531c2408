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

#include "capture/png_writer.hpp"
#include "host/sdl/display_lost.hpp"
#include "host/sdl/gamepad.hpp"
#include "host/sdl/gpu_probe.hpp"
#include "host/sdl/refresh_pacer.hpp"
#include "picture/screen_frame.hpp"
#include "host/sdl/sdl_keys.hpp"
#include "picture/layout.hpp"
#include "picture/scaler.hpp"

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

class SdlHost final : public Host {
public:
    explicit SdlHost(const SdlOptions& options);
    ~SdlHost() override;

    void beginRefresh(Machine& machine, std::int64_t refresh) override;
    void present(const Machine& machine) override;
    void paletteWritten(const Machine& machine, std::uint8_t index) override;
    void fatalErrorShown(const std::string& message) override;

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
};

SdlHost::SdlHost(const SdlOptions& options)
    : options_(options), frame_(SCREEN_BYTES, argbOf(Rgb6{})), refreshStart_(paceNow()) {
    int scale = options_.scale;
    if (scale <= 0) {
        SDL_Rect usable;
        scale = SDL_GetDisplayUsableBounds(0, &usable) == 0 ? fittingScale(usable.w, usable.h, options_.aspect) : 2;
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

    if (options_.fullscreen) SDL_ShowCursor(SDL_DISABLE);
    focused_ = (SDL_GetWindowFlags(window_.get()) & SDL_WINDOW_INPUT_FOCUS) != 0;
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
    std::cerr << "retrace: window (" << (driver ? driver : "?") << ", " << renderer << ": " << why_ << "): " << refreshes_
              << " refreshes, " << presented_ << " frames shown, " << unchanged_ << " unchanged, " << late_
              << " refreshes began late, " << stalls_ << " stalls of more than a refresh; drawing took " << drawing
              << "\n";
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
    renderer_.reset(SDL_CreateRenderer(window_.get(), -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_TARGETTEXTURE | vsync));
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
    const std::vector<Rect>& drawn = image ? scaler_.draw(*image, out, pitch) : scaler_.redraw(out, pitch);
    if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
    if (whole) {
        SDL_UpdateWindowSurface(window_.get());
    } else if (!drawn.empty()) {
        sent_.clear();
        for (const Rect& r : drawn) sent_.push_back({dest_.x + r.x, dest_.y + r.y, r.w, r.h});
        SDL_UpdateWindowSurfaceRects(window_.get(), sent_.data(), int(sent_.size()));
    } else {
        ++unchanged_;  // nothing changed: nothing is sent
        return;
    }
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
    const bool exact = layout.dest.w == SCREEN_WIDTH * layout.prescaleX &&
                       layout.dest.h == SCREEN_HEIGHT * layout.prescaleY;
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
        // Start and Back type keys, as the keyboard's keys do.
        if (!gamepads_) break;
        if (auto key = gamepads_->handleEvent(event); key && !frozen_ && !ended_) machine.keyboard().type(*key);
        break;
    case SDL_RENDER_DEVICE_RESET:  // the textures are lost with the device
        createTextures();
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
        held_.reset();
        boundHeld_.fill(0);
        updateGrab();
        if (options_.focusPause && !ended_) setFrozen(FREEZE_FOCUS, true);
        break;
    case SDL_WINDOWEVENT_FOCUS_GAINED:
        focused_ = true;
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
    if (sym == SDLK_PAUSE) {
        if (!repeat && !ended_) setFrozen(FREEZE_PAUSE, (frozen_ & FREEZE_PAUSE) == 0);
        return;
    }
    if (frozen_ || ended_ || options_.scriptedInput) return;
    if (auto code = keyCodeForSdlKey(sym, mod)) machine.keyboard().type(*code);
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
    frozen_ = on ? frozen_ | reason : frozen_ & ~reason;
    const bool is = frozen_ != 0;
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
        if (SDL_WaitEventTimeout(&event, FROZEN_WAIT_MS)) handleEvent(machine, event);
        pumpEvents(machine);  // the rest, and an end signal
        if (redraw_ && frozen_) {
            redraw_ = false;
            renderFrame();
        }
    }
}

// --- the port's own functions ---

void SdlHost::toggleFullscreen() {
    const bool full = (SDL_GetWindowFlags(window_.get()) & SDL_WINDOW_FULLSCREEN) != 0;
    if (SDL_SetWindowFullscreen(window_.get(), full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP) != 0) {
        std::cerr << "retrace: cannot switch " << (full ? "back to the window" : "to fullscreen") << ": "
                  << SDL_GetError() << "\n";
        return;
    }
    SDL_ShowCursor(full ? SDL_ENABLE : SDL_DISABLE);
    redraw_ = true;
}

void SdlHost::leaveFullscreen() {
    if (SDL_GetWindowFlags(window_.get()) & SDL_WINDOW_FULLSCREEN) {
        SDL_SetWindowFullscreen(window_.get(), 0);
        SDL_ShowCursor(SDL_ENABLE);
    }
}

// Saves the screen as it stands as retrace-YYYYMMDD-HHMMSS.png in the
// current directory (with -2, -3, … when that name is taken).
void SdlHost::saveScreenshot(const Machine& machine) {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    const std::string base = std::string("retrace-") + stamp;
    std::string name = base + ".png";
    std::error_code ec;
    for (int n = 2; std::filesystem::exists(name, ec) && n < 1000; ++n) name = base + "-" + std::to_string(n) + ".png";
    std::string error;
    if (!writeScreenPng(name, machine, &error)) {  // complete or not at all
        std::cerr << "retrace: cannot save a screenshot: " << error << "\n";
        return;
    }
    std::filesystem::path where = std::filesystem::absolute(name, ec);
    std::cerr << "retrace: screenshot saved to " << (ec ? name : where.string()) << "\n";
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

std::unique_ptr<Host> makeSdlHost(const SdlOptions& options) { return std::make_unique<SdlHost>(options); }

}  // namespace retrace
