// SPDX-License-Identifier: GPL-2.0-or-later
// The port's panels over the picture: what each one shows (its text and
// how opaque it is, from the port's controller) and where each goes on a
// picture of a given size, drawn in the port's font at the picture's text
// scale. Both of the window's renderers lay them so.
#pragma once

#include <array>
#include <memory>
#include <string>

#include "picture/layout.hpp"
#include "picture/osd_text.hpp"

namespace retrace {

// The panels, in the order they are laid (a later one over an earlier one).
enum PanelSlot {
    PANEL_BEST,       // the best score kept, at the top right
    PANEL_RECORDING,  // "REC", at the top left
    PANEL_HELP,       // the key help, at the foot
    PANEL_MESSAGE,    // a message, at the foot above the key help
    PANEL_STATE,      // why the game stands still, in the middle
    PANEL_COUNT
};

struct PanelText {
    std::string text;  // empty: the panel is not shown
    int opacity = 0;   // 0..255
    bool operator==(const PanelText&) const = default;
};
using PanelTexts = std::array<PanelText, PANEL_COUNT>;

struct LaidPanel {
    std::shared_ptr<const Bitmap> bitmap;  // the text drawn at `scale`, broken into `columns`
    std::string text;
    int scale = 0, columns = 0;
    Rect where;       // in the output's pixels
    int opacity = 0;  // 0: not shown
};

class PanelLayout {
public:
    // Lays the panels' texts over a picture at `picture` (in the output's
    // pixels); true when anything differs from what was laid before.
    bool lay(const PanelTexts& texts, const Rect& picture);
    const std::array<LaidPanel, PANEL_COUNT>& panels() const { return panels_; }

private:
    std::array<LaidPanel, PANEL_COUNT> panels_;
};

}  // namespace retrace
