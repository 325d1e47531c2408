// SPDX-License-Identifier: GPL-2.0-or-later
#include "capture/capture_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace retrace {

namespace {

// A flush is due when this much is held, too: a headless run writes far
// more in a tenth of a second than is worth holding. Less for a file with a
// header, which counts only what it has been brought up to date with: a
// write error loses no more than that.
constexpr std::size_t FLUSH_LINES_AT = 64 * 1024;
constexpr std::size_t FLUSH_HEADED_AT = 16 * 1024;
// Held bytes beyond this go to the system at once, between flushes.
constexpr std::size_t HELD_AT_MOST = 1024 * 1024;

std::string headedNeedsAFile(const std::string& what) {
    return what + "; this capture's header is brought up to date as it grows, so it needs a file";
}

}  // namespace

CaptureFile::CaptureFile(std::string path, Kind kind) : path_(std::move(path)), kind_(kind) {
    const OutputTarget target = outputTarget(path_);
    // A header is rewritten in place: a pipe cannot take that.
    if (kind_ == Kind::Headed && target.kind == OutputTarget::Kind::Fifo)
        throw OutputOpenError(path_ + ": " + headedNeedsAFile("is a FIFO"));
    const OpenedOutput opened = openOutput(path_, target);
    if (opened.fd < 0) throw OutputOpenError(path_ + ": " + opened.problem);
    fd_ = opened.fd;
    created_ = opened.created;
    // A regular file that was there is emptied only when the first bytes go
    // to it: a run that does not start leaves it as it was.
    emptyFirst_ = target.kind == OutputTarget::Kind::Regular;
    struct stat st {};
    if (::fstat(fd_, &st) == 0) {
        regular_ = S_ISREG(st.st_mode);
        device_ = st.st_dev;
        inode_ = st.st_ino;
    }
    // Nor a terminal, nor the pipe behind /dev/stdout.
    if (kind_ == Kind::Headed && (S_ISFIFO(st.st_mode) || ::lseek(fd_, 0, SEEK_CUR) < 0)) {
        const bool fifo = S_ISFIFO(st.st_mode);
        closeQuietly();
        throw OutputOpenError(path_ + ": " + headedNeedsAFile(fifo ? "is a pipe" : "cannot be rewritten in place"));
    }
    lastFlush_ = std::chrono::steady_clock::now();
}

CaptureFile::~CaptureFile() { close(); }

bool CaptureFile::emptyIfFirst() {
    if (!emptyFirst_) return true;
    emptyFirst_ = false;
    if (::ftruncate(fd_, 0) == 0) return true;
    fail(errno);
    return false;
}

bool CaptureFile::writeOut(const char* data, std::size_t size) {
    if (!emptyIfFirst()) return false;
    const char* const begin = data;
    const std::int64_t start = disk_;
    while (size > 0) {
        const ssize_t n = ::write(fd_, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // Of a file of lines, the lines that went whole stay.
            if (kind_ == Kind::Lines)
                for (const char* at = data; at > begin; --at)
                    if (at[-1] == '\n') {
                        if (start + (at - begin) > whole_) whole_ = start + (at - begin);
                        break;
                    }
            fail(n < 0 ? errno : EIO);
            return false;
        }
        data += n;
        size -= std::size_t(n);
        disk_ += n;
        if (disk_ >= wholeAt_ && wholeAt_ > whole_) whole_ = wholeAt_;
    }
    return true;
}

bool CaptureFile::writeOutAt(std::int64_t offset, std::string_view bytes) {
    if (!emptyIfFirst()) return false;
    const char* data = bytes.data();
    std::size_t size = bytes.size();
    while (size > 0) {
        const ssize_t n = ::pwrite(fd_, data, size, off_t(offset));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            fail(n < 0 ? errno : EIO);
            return false;
        }
        data += n;
        size -= std::size_t(n);
        offset += n;
        if (offset > disk_) disk_ = offset;
    }
    return true;
}

void CaptureFile::write(std::string_view bytes) {
    if (!good() || bytes.empty()) return;
    held_.append(bytes);
    if (held_.size() >= HELD_AT_MOST) flush();
}

void CaptureFile::writeAt(std::int64_t offset, std::string_view bytes) {
    if (!good() || bytes.empty()) return;
    if (offset >= disk_) {
        const std::size_t at = std::size_t(offset - disk_);
        if (held_.size() < at + bytes.size()) held_.resize(at + bytes.size());
        held_.replace(at, bytes.size(), bytes);
        return;
    }
    flush();
    if (good()) writeOutAt(offset, bytes);
}

void CaptureFile::flush() {
    // A file of lines is whole at every flush; one with a header once the header counts it all.
    if (kind_ == Kind::Lines) lastFlush_ = std::chrono::steady_clock::now();
    if (!good() || held_.empty()) return;
    const bool written = writeOut(held_.data(), held_.size());
    held_.clear();
    if (written && kind_ == Kind::Lines) whole_ = disk_;
}

void CaptureFile::flushIfDue() {
    if (due()) flush();
}

bool CaptureFile::due() const {
    if (!good()) return false;
    const std::int64_t unflushed = length() - (kind_ == Kind::Lines ? disk_ : whole_);
    if (unflushed >= std::int64_t(kind_ == Kind::Lines ? FLUSH_LINES_AT : FLUSH_HEADED_AT)) return true;
    return std::chrono::steady_clock::now() - lastFlush_ >= CAPTURE_FLUSH_INTERVAL;
}

void CaptureFile::markWhole() {
    wholeAt_ = length();
    flush();
    lastFlush_ = std::chrono::steady_clock::now();
    if (good() && disk_ >= wholeAt_) whole_ = wholeAt_;
}

void CaptureFile::flushAtOpen() {
    // A file that was there keeps what it holds until the run writes: the
    // first flush empties it, and a failure then is reported as any other
    // (what is held now still counts as whole once it is on the disk).
    if (emptyFirst_) {
        wholeAt_ = length();
        return;
    }
    reportFailures_ = false;
    markWhole();
    reportFailures_ = true;
    if (good()) return;
    const int error = openError_;
    discard();
    throw OutputOpenError(path_ + ": " + systemReason(error));
}

void CaptureFile::fail(int error) {
    if (reportFailures_) reportProblem(cannotWrite(path_, error) + "; nothing more is written to it");
    openError_ = error;
    // What the disk took after the file was last whole is cut off: a part
    // line, data that no header counts. Only bytes of this run go.
    if (regular_ && disk_ > whole_) (void)::ftruncate(fd_, off_t(whole_));
    closeQuietly();
}

void CaptureFile::closeQuietly() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    held_.clear();
}

void CaptureFile::close() {
    if (!good()) return;
    flush();
    if (good()) emptyIfFirst();  // the run wrote nothing to it: so it holds nothing
    if (!good()) return;
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0 && errno != EINTR)
        reportProblem(cannotWrite(path_, errno) + "; nothing more is written to it");
}

void CaptureFile::discard() {
    closeQuietly();
    if (!created_) return;
    created_ = false;
    removeIfStillTheSame(path_, device_, inode_);
}

}  // namespace retrace
