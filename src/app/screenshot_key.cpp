// SPDX-License-Identifier: GPL-2.0-or-later
#include "app/screenshot_key.hpp"

#include "capture/png_writer.hpp"
#include "failure/failure.hpp"

namespace retrace {

std::string saveScreenshotNow(const Machine& machine, CaptureFolder& folder) {
    OrFailure<std::filesystem::path> path = folder.newFile("png");
    std::optional<Failure> failed = path ? writeScreenPng(path->string(), machine) : path.failure();
    if (failed) {
        report("cannot save a screenshot: " + failed->message);
        return "Cannot save a screenshot: " + failed->message;
    }
    report("screenshot saved to " + path->string());
    return "Screenshot saved: " + homeRelative(*path);
}

}  // namespace retrace
