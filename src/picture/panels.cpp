// SPDX-License-Identifier: GPL-2.0-or-later
#include "picture/panels.hpp"

#include <algorithm>

namespace retrace {

// Slots are laid in PanelSlot order, which puts the key help before the message. Each slot keeps
// its bitmap between calls, so a panel that just fades or moves is not drawn anew.
bool PanelLayout::lay(const PanelTexts& texts, const Rect& picture) {
    const int scale = textScaleFor(picture.h);
    const int margin = 2 * scale;
    const int columns =
        std::max(8, std::min(64, ((picture.w - 2 * margin) / scale - 2 * PANEL_PADDING + 1) / CELL_WIDTH));
    bool changed = false;
    // For a picture on rows 0 to 399 and a margin of 4 this starts at 396: help 20 rows tall goes
    // to 376 and leaves 372 for the message. Help that is not shown takes no room, so the message
    // then sits at the foot itself.
    int bottom = picture.y + picture.h - margin;  // the lowest row free for a panel at the foot
    for (int i = 0; i < PANEL_COUNT; ++i) {
        LaidPanel& p = panels_[std::size_t(i)];
        const PanelText& want = texts[std::size_t(i)];
        if (want.text.empty() || want.opacity <= 0) {
            // Going away counts as a change once, and the bitmap stays for when the same text
            // comes back.
            changed |= p.opacity != 0;
            p.opacity = 0;
            continue;
        }
        // The columns count too: a narrower picture can break the same text elsewhere at an
        // unchanged scale.
        if (!p.bitmap || p.text != want.text || p.scale != scale || p.columns != columns) {
            p.bitmap = std::make_shared<const Bitmap>(drawPanel(breakLines(want.text, columns), scale));
            p.text = want.text;
            p.scale = scale;
            p.columns = columns;
            changed = true;
        }
        Rect where{0, 0, p.bitmap->width, p.bitmap->height};
        switch (PanelSlot(i)) {
        case PANEL_BEST:
            where.x = picture.x + picture.w - where.w - margin;
            where.y = picture.y + margin;
            break;
        case PANEL_RECORDING:
            where.x = picture.x + margin;
            where.y = picture.y + margin;
            break;
        case PANEL_STATE:
            where.x = picture.x + (picture.w - where.w) / 2;
            where.y = picture.y + (picture.h - where.h) / 2;
            break;
        default:
            // At the foot of the picture, a message above the key help.
            where.x = picture.x + (picture.w - where.w) / 2;
            where.y = bottom - where.h;
            bottom = where.y - margin;
            break;
        }
        changed |= where != p.where || want.opacity != p.opacity;
        p.where = where;
        p.opacity = std::min(want.opacity, 255);
    }
    return changed;
}

}  // namespace retrace
