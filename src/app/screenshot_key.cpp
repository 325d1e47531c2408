// SPDX-License-Identifier: GPL-2.0-or-later
#include "app/screenshot_key.hpp"

#include "capture/png_writer.hpp"
#include "failure/failure.hpp"

namespace retrace {

std::string saveScreenshotNow(const Machine& machine, CaptureFolder& folder) {
    // Never over a file: another window may take the same name meanwhile.
    const OrFailure<std::filesystem::path> path = folder.writeNewFile("png", screenPng(machine));
    if (!path) {
        report("cannot save a screenshot: " + path.failure().message);
        return "Cannot save a screenshot: " + path.failure().message;
    }
    report("screenshot saved to " + path->string());
    return "Screenshot saved: " + homeRelative(*path);
}

}  // namespace retrace
