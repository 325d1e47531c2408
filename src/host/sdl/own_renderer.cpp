// SPDX-License-Identifier: GPL-2.0-or-later
// Our own renderer: the scaler draws the picture's changes straight into
// the window's surface, the overlay lays the panels over them, and only
// their rectangles are sent. A window's surface has no vertical sync to
// wait for: each refresh is shown as it completes.
#include <array>
#include <vector>

#include "host/sdl/window_renderer.hpp"
#include "picture/layout.hpp"
#include "picture/overlay.hpp"
#include "picture/scaler.hpp"

namespace retrace {

namespace {

// Our own scaler writes 32-bit pixels with a byte per channel; the window's
// surface is one of those on any usual display (X11 at depth 24 or 32).
std::optional<PixelFormat> ownPixelFormat(const SDL_PixelFormat* f) {
    if (!f || f->BytesPerPixel != 4) return std::nullopt;
    for (Uint32 mask : {f->Rmask, f->Gmask, f->Bmask})
        if (mask != 0xFFu && mask != 0xFF00u && mask != 0xFF0000u && mask != 0xFF000000u) return std::nullopt;
    return PixelFormat{f->Rshift, f->Gshift, f->Bshift, f->Amask};
}

class OwnRenderer final : public WindowRenderer {
public:
    OwnRenderer(SDL_Window* window, bool aspect, const PixelFormat& format) : window_(window), aspect_(aspect) {
        scaler_.setFormat(format);
        overlay_.setFormat(format);
    }

    void setScreen(const Machine& machine, const Entry0Timeline& entry0) override {
        std::copy(machine.screen(), machine.screen() + SCREEN_BYTES, screen_.begin());
        palette_ = machine.palette();
        pixelMask_ = machine.pixelMask();
        tinted_ = entry0.changed();
        if (tinted_) entry0.fillRows(entry0Rows_.data());
        pending_ = true;
    }

    void show(const PanelTexts& panels) override;
    void invalidate() override { whole_ = true; }
    bool pending() const override { return pending_; }
    std::string name() const override { return "own renderer"; }

private:
    void adopt(SDL_Surface* surface);

    SDL_Window* window_;
    bool aspect_;
    PictureScaler scaler_;
    Overlay overlay_;
    PanelLayout layout_;
    // The screen of the last refresh set.
    std::array<std::uint8_t, SCREEN_BYTES> screen_{};
    Palette palette_{};
    std::uint8_t pixelMask_ = 0xFF;
    std::array<Rgb6, SCREEN_HEIGHT> entry0Rows_{};
    bool tinted_ = false;
    bool pending_ = false;
    bool whole_ = true;  // the next show draws everything
    // The window's surface the picture was last drawn into.
    SDL_Surface* surface_ = nullptr;
    void* surfacePixels_ = nullptr;
    int surfaceWidth_ = 0, surfaceHeight_ = 0;
    Rect dest_;
    std::vector<Rect> pictureRects_, changed_;  // drawn this time, in the window's pixels
    std::vector<SDL_Rect> sent_;
};

// A new surface (the window was made or resized): black, with the picture
// in its place, all of it drawn at once.
void OwnRenderer::adopt(SDL_Surface* surface) {
    if (surface == surface_ && surface->pixels == surfacePixels_ && surface->w == surfaceWidth_ &&
        surface->h == surfaceHeight_)
        return;
    surface_ = surface;
    surfacePixels_ = surface->pixels;
    surfaceWidth_ = surface->w;
    surfaceHeight_ = surface->h;
    dest_ = screenLayout(surface->w, surface->h, aspect_).dest;
    SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0, 0, 0));
    scaler_.setSize(dest_.w, dest_.h);
    whole_ = true;
}

void OwnRenderer::show(const PanelTexts& panels) {
    if (SDL_GetWindowFlags(window_) & SDL_WINDOW_MINIMIZED) return;
    const Nanos began = windowNow();
    SDL_Surface* surface = SDL_GetWindowSurface(window_);
    if (!surface) return;
    adopt(surface);
    const bool whole = whole_;
    whole_ = false;
    // The whole picture is drawn anew, from the newest screen or the last one.
    if (whole) scaler_.invalidate();
    if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0) return;
    auto* all = static_cast<std::uint32_t*>(surface->pixels);
    const std::ptrdiff_t pitch = surface->pitch / std::ptrdiff_t(sizeof(std::uint32_t));
    std::uint32_t* out = all + std::ptrdiff_t(dest_.y) * pitch + dest_.x;
    static const std::vector<Rect> nothing;
    const bool image = pending_;
    pending_ = false;
    const ScreenImage screen{screen_.data(), &palette_, pixelMask_, tinted_ ? entry0Rows_.data() : nullptr};
    const std::vector<Rect>& drawn = image   ? scaler_.draw(screen, out, pitch)
                                     : whole ? scaler_.redraw(out, pitch)
                                             : nothing;
    // The picture's rectangles in the window, then what the panels change.
    pictureRects_.clear();
    for (const Rect& r : drawn) pictureRects_.push_back({dest_.x + r.x, dest_.y + r.y, r.w, r.h});
    changed_ = pictureRects_;
    layout_.lay(panels, dest_);
    const std::vector<Rect>& more =
        overlay_.compose(layout_.panels(), scaler_, dest_, all, pitch, pictureRects_, whole);
    changed_.insert(changed_.end(), more.begin(), more.end());
    if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
    if (whole) {
        SDL_UpdateWindowSurface(window_);
    } else if (!changed_.empty()) {
        sent_.clear();
        for (const Rect& r : changed_) sent_.push_back({r.x, r.y, r.w, r.h});
        SDL_UpdateWindowSurfaceRects(window_, sent_.data(), int(sent_.size()));
    } else {
        if (image) ++stats_.unchanged;  // nothing changed: nothing is sent
        return;
    }
    if (!image && pictureRects_.empty() && !whole) return;  // only the panels changed
    stats_.count(began, windowNow());
}

}  // namespace

std::unique_ptr<WindowRenderer> makeOwnRenderer(SDL_Window* window, bool aspect, std::string& why) {
    SDL_Surface* surface = SDL_GetWindowSurface(window);
    if (!surface) {
        why = SDL_GetError();
        return nullptr;
    }
    const std::optional<PixelFormat> format = ownPixelFormat(surface->format);
    if (!format) {
        why = std::string("the window's pixels are ") + SDL_GetPixelFormatName(surface->format->format);
        return nullptr;
    }
    return std::make_unique<OwnRenderer>(window, aspect, *format);
}

}  // namespace retrace
