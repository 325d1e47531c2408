// SPDX-License-Identifier: GPL-2.0-or-later
#include "host/web/page_picture.hpp"

#include <algorithm>

#include "host/web/page_bridge.hpp"

namespace retrace {

// Set before anything is drawn, so that pixels_ holds the RGBA words page::showPicture() takes.
PagePicture::PagePicture() { scaler_.setFormat(RGBA_BYTES); }

// True only when the size changed. The new buffer is blank, so the scaler must be invalidated for
// its next drawing to cover everything. At 640 x 400 the buffer holds 256000 words, in rows of the
// scaler's width.
bool PagePicture::adoptSize() {
    int width = 0, height = 0;
    page::pictureSize(&width, &height);
    width = std::max(width, 0);
    height = std::max(height, 0);
    if (width == scaler_.width() && height == scaler_.height()) return false;
    scaler_.setSize(width, height);
    pixels_.assign(std::size_t(width) * std::size_t(height), 0);
    scaler_.invalidate();
    return true;
}

void PagePicture::show(const std::uint8_t* screen, const Palette& palette, std::uint8_t pixelMask,
                       const Entry0Timeline& entry0) {
    adoptSize();
    if (scaler_.width() == 0 || scaler_.height() == 0) return;
    const bool tinted = entry0.changed();
    // The rows are filled only when entry 0 changed; otherwise the image carries a null pointer in
    // their place.
    if (tinted) entry0.fillRows(entry0Rows_.data());
    const ScreenImage image{screen, &palette, pixelMask, tinted ? entry0Rows_.data() : nullptr};
    send(scaler_.draw(image, pixels_.data(), scaler_.width()));
}

void PagePicture::resized() {
    if (!adoptSize() || scaler_.width() == 0 || scaler_.height() == 0) return;
    send(scaler_.redraw(pixels_.data(), scaler_.width()));
}

// Each rectangle goes out with the whole buffer; an empty list sends nothing.
void PagePicture::send(const std::vector<Rect>& drawn) {
    for (const Rect& r : drawn)
        page::showPicture(pixels_.data(), scaler_.width(), scaler_.height(), r.x, r.y, r.w, r.h);
}

}  // namespace retrace
