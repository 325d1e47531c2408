// SPDX-License-Identifier: GPL-2.0-or-later
#include "picture/overlay.hpp"

#include <algorithm>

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

// The picture again in `area` (in the buffer's coordinates), then every
// panel over it in its order: the same pixels however often it is done.
void Overlay::paint(const Rect& area, PictureScaler& scaler, const Rect& picture, std::uint32_t* buffer,
                    std::ptrdiff_t pitch) const {
    std::uint32_t* origin = buffer + std::ptrdiff_t(picture.y) * pitch + picture.x;
    scaler.repaint({area.x - picture.x, area.y - picture.y, area.w, area.h}, origin, pitch);
    for (const Shown& s : shown_)
        if (s.bitmap)
            if (Rect i = intersection(area, s.where); !isEmpty(i)) blend(s, buffer, pitch, i);
}

// The panel over what the buffer holds in `r` (inside its place).
void Overlay::blend(const Shown& panel, std::uint32_t* buffer, std::ptrdiff_t pitch, const Rect& r) const {
    const PixelFormat& f = format_;
    for (int y = r.y; y < r.y + r.h; ++y) {
        std::uint32_t* out = buffer + std::ptrdiff_t(y) * pitch;
        for (int x = r.x; x < r.x + r.w; ++x) {
            const std::uint32_t src = panel.bitmap->at(x - panel.x, y - panel.y);
            const int a = int(src >> 24) * panel.opacity;  // 0..255 × 255
            if (a == 0) continue;
            const std::uint32_t dst = out[x];
            auto mix = [a](int s, int d) {
                return std::uint32_t((s * a + d * (255 * 255 - a) + 255 * 255 / 2) / (255 * 255));
            };
            const int sr = int(src >> 16 & 0xFF), sg = int(src >> 8 & 0xFF), sb = int(src & 0xFF);
            const int dr = int(dst >> f.redShift & 0xFF), dg = int(dst >> f.greenShift & 0xFF),
                      db = int(dst >> f.blueShift & 0xFF);
            out[x] = f.rest | mix(sr, dr) << f.redShift | mix(sg, dg) << f.greenShift | mix(sb, db) << f.blueShift;
        }
    }
}

const std::vector<Rect>& Overlay::compose(const std::array<LaidPanel, PANEL_COUNT>& panels, PictureScaler& scaler,
                                          const Rect& picture, std::uint32_t* buffer, std::ptrdiff_t pitch,
                                          const std::vector<Rect>& drawn, bool all) {
    changed_.clear();
    areas_.clear();
    std::array<Shown, PANEL_COUNT> now;
    for (std::size_t i = 0; i < now.size(); ++i) {
        const LaidPanel& p = panels[i];
        if (!p.bitmap || p.bitmap->empty() || p.opacity <= 0) continue;
        const Rect where = intersection(p.where, picture);
        if (isEmpty(where)) continue;
        now[i] = {p.bitmap, where, p.where.x, p.where.y, std::min(p.opacity, 255)};
    }
    // Where a panel was and is, when it changed: the picture painted again, the panels over it.
    for (std::size_t i = 0; i < now.size(); ++i) {
        if (!all && now[i] == shown_[i]) continue;
        for (const Shown* s : {&shown_[i], &now[i]})
            if (s->bitmap) {
                areas_.push_back(s->where);
                changed_.push_back(s->where);
            }
    }
    shown_ = now;
    // Where the picture changed under a panel that stays: the panels over it again.
    for (const Rect& d : drawn)
        for (const Shown& s : shown_)
            if (s.bitmap)
                if (Rect i = intersection(d, s.where); !isEmpty(i)) areas_.push_back(i);
    for (const Rect& area : areas_) paint(area, scaler, picture, buffer, pitch);
    return changed_;
}

}  // namespace retrace
