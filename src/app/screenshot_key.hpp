// SPDX-License-Identifier: GPL-2.0-or-later
// F12 in the window: the screen as it stands, saved as
// retrace-YYYYMMDD-HHMMSS.png in the capture folder (with -2, -3, … when
// that name is taken, also by another window meanwhile; the folder made on
// first use), written whole or not at all, never over a file. stderr names
// the file; the returned text is what the window says.
#pragma once

#include <string>

#include "capture/capture_folder.hpp"
#include "machine/machine.hpp"

namespace retrace {

std::string saveScreenshotNow(const Machine& machine, CaptureFolder& folder);

}  // namespace retrace
