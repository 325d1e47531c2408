#include "capture/opl_log.hpp"

#include "capture/file_cut.hpp"

#include <cerrno>
#include <cinttypes>
#include <stdexcept>

namespace retrace {

OplLogWriter::OplLogWriter(std::string path, CaptureErrorReporter report)
    : path_(std::move(path)), report_(std::move(report)) {
    file_ = std::fopen(path_.c_str(), "w");
    if (!file_) throw std::runtime_error(path_ + ": " + systemReason(errno));
}

OplLogWriter::~OplLogWriter() { close(); }

void OplLogWriter::registerWritten(const OplWrite& write) {
    if (!file_) return;
    errno = 0;
    if (std::fprintf(file_, "%" PRId64 " %02X %02X\n", write.refresh, unsigned(write.reg), unsigned(write.value)) < 0)
        fail(errno);
}

void OplLogWriter::flush() {
    errno = 0;
    if (file_ && std::fflush(file_) != 0) fail(errno);
}

void OplLogWriter::close() {
    if (!file_) return;
    flush();
    errno = 0;
    if (file_ && std::fclose(file_) != 0) fail(errno);
    file_ = nullptr;
}

void OplLogWriter::fail(int error) {
    failed_ = true;
    if (report_)
        report_(path_ + ": write failed (" + (error ? systemReason(error) : std::string("unknown error")) +
                "); the register log stops here");
    if (file_) std::fclose(file_);
    file_ = nullptr;
    // A line the disk took only in part is cut off: the log stays whole lines.
    cutFileToLastLine(path_);
}

}  // namespace retrace
