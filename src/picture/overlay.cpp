// SPDX-License-Identifier: GPL-2.0-or-later
#include "picture/overlay.hpp"

#include <algorithm>
#include <cstring>

namespace retrace {

// Keeps a partly transparent panel over a lasting pixel buffer by holding a copy of the picture
// pixels it covers. show only records a request; compose compares it with the state last composed,
// then refreshes the copy, puts the old area back or lays the new panel down. Blending reads the
// copy and not the buffer, so an area can be blended again without the panel building up on
// itself. The picture's new rectangles must be in the buffer before compose runs.
Rect intersection(const Rect& a, const Rect& b) {
    const int x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
    const int x1 = std::min(a.x + a.w, b.x + b.w), y1 = std::min(a.y + a.h, b.y + b.h);
    if (x1 <= x0 || y1 <= y0) return {};
    return {x0, y0, x1 - x0, y1 - y0};
}

namespace {

bool isEmpty(const Rect& r) { return r.w <= 0 || r.h <= 0; }

}  // namespace

void Overlay::show(std::shared_ptr<const Bitmap> bitmap, int x, int y, int opacity) {
    opacity = std::clamp(opacity, 0, 255);
    // Each way of asking for nothing ends as the same null bitmap and zeros, so compose finds two
    // such requests equal.
    if (!bitmap || bitmap->empty() || opacity == 0) {
        bitmap.reset();
        x = y = opacity = 0;
    }
    wanted_ = std::move(bitmap);
    wantedX_ = x;
    wantedY_ = y;
    wantedOpacity_ = opacity;
}

// `r` must lie inside shown_: under_ has rows of shown_.w pixels, starting at shown_'s top left.
void Overlay::save(const std::uint32_t* buffer, std::ptrdiff_t pitch, const Rect& r) {
    for (int y = r.y; y < r.y + r.h; ++y) {
        const std::uint32_t* from = buffer + std::ptrdiff_t(y) * pitch + r.x;
        std::uint32_t* to = under_.data() + std::ptrdiff_t(y - shown_.y) * shown_.w + (r.x - shown_.x);
        std::memcpy(to, from, std::size_t(r.w) * sizeof(std::uint32_t));
    }
}

void Overlay::restore(std::uint32_t* buffer, std::ptrdiff_t pitch) const {
    for (int y = 0; y < shown_.h; ++y)
        std::memcpy(buffer + std::ptrdiff_t(shown_.y + y) * pitch + shown_.x,
                    under_.data() + std::ptrdiff_t(y) * shown_.w, std::size_t(shown_.w) * sizeof(std::uint32_t));
}

// The panel over the picture saved under it, in `r` (inside shown_).
void Overlay::blend(std::uint32_t* buffer, std::ptrdiff_t pitch, const Rect& r) const {
    const PixelFormat& f = format_;
    for (int y = r.y; y < r.y + r.h; ++y) {
        std::uint32_t* out = buffer + std::ptrdiff_t(y) * pitch;
        const std::uint32_t* under = under_.data() + std::ptrdiff_t(y - shown_.y) * shown_.w - shown_.x;
        for (int x = r.x; x < r.x + r.w; ++x) {
            const std::uint32_t src = bitmap_->at(x - x_, y - y_);
            const int a = int(src >> 24) * opacity_;  // 0..255 × 255
            const std::uint32_t dst = under[x];
            if (a == 0) {
                out[x] = dst;
                continue;
            }
            auto mix = [a](int s, int d) {
                // `a` is a weight out of 65025 (255 × 255), and adding half of that rounds to
                // nearest: alpha 192 at opacity 255 is 48960, so black over level 200 gives (200 ×
                // 16065 + 32512) / 65025 = 49.
                return std::uint32_t((s * a + d * (255 * 255 - a) + 255 * 255 / 2) / (255 * 255));
            };
            const int sr = int(src >> 16 & 0xFF), sg = int(src >> 8 & 0xFF), sb = int(src & 0xFF);
            const int dr = int(dst >> f.redShift & 0xFF), dg = int(dst >> f.greenShift & 0xFF),
                      db = int(dst >> f.blueShift & 0xFF);
            out[x] = f.rest | mix(sr, dr) << f.redShift | mix(sg, dg) << f.greenShift | mix(sb, db) << f.blueShift;
        }
    }
}

const std::vector<Rect>& Overlay::compose(std::uint32_t* buffer, std::ptrdiff_t pitch, int width, int height,
                                          const std::vector<Rect>& drawn, bool all) {
    changed_.clear();
    if (all) {
        // The buffer holds nothing but the new picture: there is nothing to put back.
        shown_ = {};
        bitmap_.reset();
    } else if (!isEmpty(shown_)) {
        // What was drawn under the panel is the picture as it now stands.
        for (const Rect& r : drawn)
            if (Rect i = intersection(r, shown_); !isEmpty(i)) save(buffer, pitch, i);
    }
    Rect target;
    // Only the target is clipped, not the bitmap's origin: a panel at x = -10 shows its column 10
    // in buffer column 0.
    if (wanted_) target = intersection({wantedX_, wantedY_, wanted_->width, wanted_->height}, {0, 0, width, height});
    // Bitmaps are compared by pointer, so new panel contents need a new Bitmap to be noticed.
    const bool same =
        wanted_ == bitmap_ && target == shown_ && wantedX_ == x_ && wantedY_ == y_ && wantedOpacity_ == opacity_;
    if (same) {
        if (!isEmpty(shown_))
            for (const Rect& r : drawn)
                if (Rect i = intersection(r, shown_); !isEmpty(i)) blend(buffer, pitch, i);
        return changed_;
    }
    if (!isEmpty(shown_)) {
        // The old area goes back before the new one is saved: they may overlap, and save would
        // take old panel pixels for picture.
        restore(buffer, pitch);
        changed_.push_back(shown_);
    }
    bitmap_ = isEmpty(target) ? nullptr : wanted_;
    // Set before save and blend, which place their rows by shown_.
    shown_ = bitmap_ ? target : Rect{};
    x_ = wantedX_;
    y_ = wantedY_;
    opacity_ = wantedOpacity_;
    if (bitmap_) {
        under_.resize(std::size_t(shown_.w) * std::size_t(shown_.h));
        save(buffer, pitch, shown_);
        blend(buffer, pitch, shown_);
        changed_.push_back(shown_);
    }
    return changed_;
}

}  // namespace retrace
