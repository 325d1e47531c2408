// SPDX-License-Identifier: GPL-2.0-or-later
#include "capture/capture_file.hpp"

#include "failure/failure.hpp"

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

// The file, opened as every output is; a Refusal when it cannot be, or
// cannot take a capture of this kind.
OutputFile openCapture(std::string path, CaptureFile::Kind kind) {
    const OutputTarget target = outputTarget(path);
    const bool headed = kind == CaptureFile::Kind::Headed;
    // A header is rewritten in place: a FIFO cannot take that (nor is it
    // opened, which would meet its reader).
    if (headed && target.kind == OutputTarget::Kind::Fifo) throw Refusal(path + ": " + headedNeedsAFile("is a FIFO"));
    OutputFile file(std::move(path), target);
    if (!file.isOpen()) throw Refusal(file.path() + ": " + file.problem());
    // Nor a terminal, nor the pipe behind /dev/stdout.
    if (headed && (file.pipe() || !file.seekable())) {
        const bool pipe = file.pipe();
        file.remove();
        throw Refusal(file.path() + ": " + headedNeedsAFile(pipe ? "is a pipe" : "cannot be rewritten in place"));
    }
    return file;
}

}  // namespace

CaptureFile::CaptureFile(std::string path, Kind kind) : file_(openCapture(std::move(path), kind)), kind_(kind) {
    lastFlush_ = std::chrono::steady_clock::now();
}

CaptureFile::~CaptureFile() { close(); }

bool CaptureFile::writeOut(std::string_view bytes) {
    const std::int64_t start = file_.length();
    const bool written = file_.write(bytes);
    // A length known to be whole is, once the disk holds it.
    if (file_.length() >= wholeAt_ && wholeAt_ > file_.whole()) file_.markWhole(wholeAt_);
    if (written) return true;
    // Of a file of lines, the lines that went whole stay.
    if (kind_ == Kind::Lines) {
        const std::size_t went = std::size_t(file_.length() - start);
        const std::size_t end = bytes.substr(0, went).find_last_of('\n');
        if (end != std::string_view::npos && start + std::int64_t(end + 1) > file_.whole())
            file_.markWhole(start + std::int64_t(end + 1));
    }
    fail(file_.error());
    return false;
}

void CaptureFile::write(std::string_view bytes) {
    if (!good() || bytes.empty()) return;
    held_.append(bytes);
    if (held_.size() >= HELD_AT_MOST) flush();
}

void CaptureFile::writeAt(std::int64_t offset, std::string_view bytes) {
    if (!good() || bytes.empty()) return;
    if (offset >= file_.length()) {
        const std::size_t at = std::size_t(offset - file_.length());
        if (held_.size() < at + bytes.size()) held_.resize(at + bytes.size());
        held_.replace(at, bytes.size(), bytes);
        return;
    }
    flush();
    if (good() && !file_.writeAt(offset, bytes)) fail(file_.error());
}

void CaptureFile::flush() {
    // A file of lines is whole at every flush; one with a header once the header counts it all.
    if (kind_ == Kind::Lines) lastFlush_ = std::chrono::steady_clock::now();
    if (!good() || held_.empty()) return;
    const bool written = writeOut(held_);
    held_.clear();
    if (written && kind_ == Kind::Lines) file_.markWhole(file_.length());
}

void CaptureFile::flushIfDue() {
    if (due()) flush();
}

bool CaptureFile::due() const {
    if (!good()) return false;
    const std::int64_t unflushed = length() - (kind_ == Kind::Lines ? file_.length() : file_.whole());
    if (unflushed >= std::int64_t(kind_ == Kind::Lines ? FLUSH_LINES_AT : FLUSH_HEADED_AT)) return true;
    return std::chrono::steady_clock::now() - lastFlush_ >= CAPTURE_FLUSH_INTERVAL;
}

void CaptureFile::markWhole() {
    wholeAt_ = length();
    flush();
    lastFlush_ = std::chrono::steady_clock::now();
    if (good() && file_.length() >= wholeAt_) file_.markWhole(wholeAt_);
}

void CaptureFile::flushAtOpen() {
    // A file that was there keeps what it holds until the run writes: the
    // first flush empties it, and a failure then is reported as any other
    // (what is held now still counts as whole once it is on the disk).
    if (file_.keptAsItWas()) {
        wholeAt_ = length();
        return;
    }
    reportFailures_ = false;
    markWhole();
    reportFailures_ = true;
    if (good()) return;
    const int error = openError_;
    const std::string path = file_.path();
    discard();
    throw Refusal(path + ": " + systemReason(error));
}

void CaptureFile::fail(int error) {
    if (reportFailures_) report(cannotWrite(file_.path(), error) + "; nothing more is written to it");
    openError_ = error;
    // What the disk took after the file was last whole is cut off: a part
    // line, data that no header counts. Only bytes of this run go.
    file_.cutBack();
    file_.close();
    held_.clear();
}

void CaptureFile::close() {
    if (!good()) return;
    flush();
    if (!good()) return;
    // A file that was there and that the run wrote nothing to holds nothing now.
    if (!file_.close()) report(cannotWrite(file_.path(), file_.error()) + "; nothing more is written to it");
}

void CaptureFile::discard() {
    held_.clear();
    file_.remove();
}

}  // namespace retrace
