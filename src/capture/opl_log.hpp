// SPDX-License-Identifier: GPL-2.0-or-later
// One text line per register write: the refresh, the register and the
// value, as "REFRESH RR VV" with two upper-case hexadecimal digits each
// (e.g. "4012 A0 AE"). Written as a CaptureFile (its policy and flushes).
#pragma once

#include <string>

#include "capture/capture.hpp"
#include "capture/capture_file.hpp"
#include "machine/opl/opl_device.hpp"

namespace retrace {

class OplLogWriter final : public OplWriteSink, public Capture {
public:
    // Opens the file; throws a Refusal ("PATH: reason").
    explicit OplLogWriter(std::string path);
    OplLogWriter(const OplLogWriter&) = delete;
    OplLogWriter& operator=(const OplLogWriter&) = delete;

    void registerWritten(const OplWrite& write) override;
    // Flushes when a flush is due.
    void onRefresh(std::int64_t) override { file_.flushIfDue(); }
    void finish() override { file_.close(); }
    // The run did not start: the file goes if this run made it.
    void discard() override { file_.discard(); }

private:
    CaptureFile file_;
};

}  // namespace retrace
