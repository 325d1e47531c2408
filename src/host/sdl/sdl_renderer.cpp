// SPDX-License-Identifier: GPL-2.0-or-later
// SDL's renderer: the screen through the palette into a 320 × 200 texture,
// scaled up by whole factors with nearest-neighbour into a second texture,
// then into the picture's rectangle with linear filtering, black around it;
// each panel from a texture of its own. The whole window is drawn at every
// frame.
#include <array>
#include <vector>

#include "host/sdl/gpu_probe.hpp"
#include "host/sdl/sdl_host.hpp"
#include "host/sdl/window_renderer.hpp"
#include "picture/layout.hpp"

namespace retrace {

namespace {

struct RendererDeleter {
    void operator()(SDL_Renderer* r) const { SDL_DestroyRenderer(r); }
};
struct TextureDeleter {
    void operator()(SDL_Texture* t) const { SDL_DestroyTexture(t); }
};
using RendererPtr = std::unique_ptr<SDL_Renderer, RendererDeleter>;
using TexturePtr = std::unique_ptr<SDL_Texture, TextureDeleter>;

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

class TextureRenderer final : public WindowRenderer {
public:
    TextureRenderer(SDL_Window* window, bool aspect, bool vsync);

    void setScreen(const Machine& machine, const Entry0Timeline& entry0) override {
        convertScreen(machine.screen(), machine.palette(), machine.pixelMask(), entry0, ARGB8888, frame_.data());
        pending_ = true;
    }
    void show(const PanelTexts& panels) override;
    void invalidate() override { whole_ = true; }
    bool pending() const override { return pending_; }
    void deviceReset() override {
        createTextures();
        for (PanelTexture& t : panelTextures_) {
            t.texture.reset();
            t.of.reset();
        }
        whole_ = true;
    }
    std::string name() const override { return "SDL's " + rendererName_ + " renderer"; }

private:
    void createTextures();
    void render();
    void drawPanels();

    SDL_Window* window_;
    bool aspect_;
    RendererPtr renderer_;
    TexturePtr screenTexture_;    // the screen through the palette, 320 × 200
    TexturePtr prescaleTexture_;  // the screen scaled up by whole factors
    int prescaleWidth_ = 0, prescaleHeight_ = 0;
    bool renderTargets_ = false;
    int maxTextureWidth_ = 0, maxTextureHeight_ = 0;
    std::string rendererName_;
    // The last refresh set, as ARGB pixels.
    std::vector<std::uint32_t> frame_ = std::vector<std::uint32_t>(SCREEN_BYTES, argbOf(Rgb6{}));
    bool pending_ = false;
    bool whole_ = true;
    PanelLayout layout_;
    struct PanelTexture {
        TexturePtr texture;
        std::shared_ptr<const Bitmap> of;  // what the texture holds
    };
    std::array<PanelTexture, PANEL_COUNT> panelTextures_;
};

TextureRenderer::TextureRenderer(SDL_Window* window, bool aspect, bool vsync) : window_(window), aspect_(aspect) {
    const Uint32 sync = vsync ? SDL_RENDERER_PRESENTVSYNC : 0;
    renderer_.reset(SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_TARGETTEXTURE | sync));
    if (!renderer_) renderer_.reset(SDL_CreateRenderer(window, -1, sync));
    if (!renderer_) renderer_.reset(SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE));
    if (!renderer_) throw NoDisplayError(SDL_GetError());
    // An OpenGL that is itself drawn by the CPU (a machine without a GPU, a
    // virtual display) costs several times what SDL's own software renderer
    // does; use that instead, unless the user chose a renderer.
    if (!SDL_GetHint(SDL_HINT_RENDER_DRIVER) && openGlIsSoftware(renderer_.get())) {
        renderer_.reset();
        renderer_.reset(SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE | SDL_RENDERER_TARGETTEXTURE));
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

void TextureRenderer::createTextures() {
    prescaleTexture_.reset();
    prescaleWidth_ = prescaleHeight_ = 0;
    screenTexture_.reset(SDL_CreateTexture(renderer_.get(), SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                           SCREEN_WIDTH, SCREEN_HEIGHT));
}

void TextureRenderer::show(const PanelTexts& panels) {
    if (SDL_GetWindowFlags(window_) & SDL_WINDOW_MINIMIZED) return;
    int width = 0, height = 0;
    SDL_GetRendererOutputSize(renderer_.get(), &width, &height);
    const bool moved = layout_.lay(panels, screenLayout(width, height, aspect_).dest);
    if (!pending_ && !whole_ && !moved) return;
    const Nanos began = windowNow();
    pending_ = whole_ = false;
    render();
    stats_.count(began, windowNow());
}

void TextureRenderer::render() {
    SDL_Renderer* r = renderer_.get();
    SDL_UpdateTexture(screenTexture_.get(), nullptr, frame_.data(), SCREEN_WIDTH * int(sizeof(std::uint32_t)));
    int outputWidth = 0, outputHeight = 0;
    SDL_GetRendererOutputSize(r, &outputWidth, &outputHeight);
    const ScreenLayout layout = screenLayout(outputWidth, outputHeight, aspect_);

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
    const SDL_Rect dest{layout.dest.x, layout.dest.y, layout.dest.w, layout.dest.h};
    SDL_RenderCopy(r, source, nullptr, &dest);
    drawPanels();
    SDL_RenderPresent(r);
}

// The panels over the picture, each from a texture.
void TextureRenderer::drawPanels() {
    for (std::size_t i = 0; i < PANEL_COUNT; ++i) {
        const LaidPanel& p = layout_.panels()[i];
        PanelTexture& t = panelTextures_[i];
        if (p.opacity <= 0 || !p.bitmap) continue;
        if (!t.texture || t.of != p.bitmap) {
            t.texture.reset(SDL_CreateTexture(renderer_.get(), SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC,
                                              p.bitmap->width, p.bitmap->height));
            t.of.reset();
            if (!t.texture) continue;
            SDL_SetTextureBlendMode(t.texture.get(), SDL_BLENDMODE_BLEND);
            SDL_SetTextureScaleMode(t.texture.get(), SDL_ScaleModeNearest);
            SDL_UpdateTexture(t.texture.get(), nullptr, p.bitmap->pixels.data(),
                              p.bitmap->width * int(sizeof(std::uint32_t)));
            t.of = p.bitmap;
        }
        SDL_SetTextureAlphaMod(t.texture.get(), Uint8(p.opacity));
        const SDL_Rect where{p.where.x, p.where.y, p.where.w, p.where.h};
        SDL_RenderCopy(renderer_.get(), t.texture.get(), nullptr, &where);
    }
}

}  // namespace

std::unique_ptr<WindowRenderer> makeSdlRenderer(SDL_Window* window, bool aspect, bool vsync) {
    return std::make_unique<TextureRenderer>(window, aspect, vsync);
}

}  // namespace retrace
