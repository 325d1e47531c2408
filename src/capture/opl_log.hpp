// One text line per register write: the refresh, the register and the
// value, as "REFRESH RR VV" with two upper-case hexadecimal digits each
// (e.g. "4012 A0 AE"). Flushed at every refresh.
#pragma once

#include <cstdio>
#include <string>

#include "capture/capture_file.hpp"
#include "machine/opl/opl_device.hpp"

namespace retrace {

class OplLogWriter final : public OplWriteSink {
public:
    // Throws std::runtime_error("PATH: reason") when the file cannot be made.
    OplLogWriter(std::string path, CaptureErrorReporter report);
    ~OplLogWriter() override;
    OplLogWriter(const OplLogWriter&) = delete;
    OplLogWriter& operator=(const OplLogWriter&) = delete;

    void registerWritten(const OplWrite& write) override;
    void flush();
    void close();
    bool failed() const { return failed_; }

private:
    void fail(int error);

    std::string path_;
    CaptureErrorReporter report_;
    std::FILE* file_ = nullptr;
    bool failed_ = false;
};

}  // namespace retrace
