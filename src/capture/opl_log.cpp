// SPDX-License-Identifier: GPL-2.0-or-later
#include "capture/opl_log.hpp"

#include <cinttypes>
#include <cstdio>

namespace retrace {

OplLogWriter::OplLogWriter(std::string path) : file_(std::move(path), CaptureFile::Kind::Lines) {}

void OplLogWriter::registerWritten(const OplWrite& write) {
    if (!file_.good()) return;
    // Even a 20-character refresh with two 8-digit values makes 39 characters plus the terminator,
    // so the line is never truncated and n is its exact length.
    char line[48];
    const int n = std::snprintf(line, sizeof line, "%" PRId64 " %02X %02X\n", write.refresh, unsigned(write.reg),
                                unsigned(write.value));
    file_.write(std::string_view(line, std::size_t(n)));
}

}  // namespace retrace
