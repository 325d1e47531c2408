// SPDX-License-Identifier: GPL-2.0-or-later
#include "app/screenshot_key.hpp"

#include <filesystem>
#include <iostream>
#include <optional>

#include "capture/output_path.hpp"
#include "capture/png_writer.hpp"

namespace retrace {

std::string saveScreenshotNow(const Machine& machine, CaptureFolder& folder) {
    std::string error;
    std::optional<std::filesystem::path> path = folder.newFile("png", &error);
    if (path && !writeScreenPng(path->string(), machine, &error)) path.reset();
    if (!path) {
        reportProblem("cannot save a screenshot: " + error);
        return "Cannot save a screenshot: " + error;
    }
    std::cerr << "retrace: screenshot saved to " << path->string() << std::endl;
    return "Screenshot saved: " + homeRelative(*path);
}

}  // namespace retrace
