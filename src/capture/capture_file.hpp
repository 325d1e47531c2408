// SPDX-License-Identifier: GPL-2.0-or-later
// The one way a run writes a capture that grows as it plays: the trace, the
// recording, the register log, the DRO and the WAV.
//
// The policy, the same for every capture:
// - The file is opened before the run starts, as every output is
//   (OutputFile), so that an unusable path stops the program before
//   anything happens (a Refusal, "PATH: reason"). A FIFO that no process
//   reads is refused rather than waited for.
// - What is written is held here and goes to the system at a flush: the
//   writer flushes at least every CAPTURE_FLUSH_INTERVAL of real time (a
//   tenth of a second of play in the window; in a headless run thousands of
//   refreshes, at no cost to its speed) and whenever much has come, the
//   recording at every event. So a killed program leaves each capture whole
//   up to its last flush.
// - The first write error (a full disk, a file-size limit, a pipe whose
//   reader has gone) is reported once, as "retrace: PATH: cannot write:
//   REASON; nothing more is written to it"; that capture stops there and the
//   game goes on.
// - A failure path never destroys what this run did not make (OutputFile):
//   a regular file is cut back only to the length at which it was last
//   whole, so only bytes of this run go; a device or FIFO is never cut or
//   removed; discard() removes only a file that this run created, and a file
//   that was there is emptied only once the run writes to it.
//
// A file with a header that counts what follows (DRO, WAV) rewrites the
// header in place with writeAt() after its data has been flushed, so that a
// header never counts more than the disk holds, and then calls markWhole().
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "capture/output_file.hpp"

namespace retrace {

// The longest a capture holds written bytes before they go to the system.
constexpr std::chrono::milliseconds CAPTURE_FLUSH_INTERVAL{90};

class CaptureFile {
public:
    enum class Kind {
        Lines,   // whole lines only: the file is whole after every flush
        Headed,  // a header that counts what follows: whole after markWhole(); needs a seekable file
    };

    // Opens the file, creating it when there is none; throws a Refusal.
    // A regular file that was there is emptied when the first bytes go to
    // it (or at close), not before: a run that does not start leaves it as it was.
    CaptureFile(std::string path, Kind kind);
    CaptureFile(const CaptureFile&) = delete;
    CaptureFile& operator=(const CaptureFile&) = delete;
    // Closes the file as close() does.
    ~CaptureFile();

    const std::string& path() const { return file_.path(); }
    // False once a write has failed (or after close): nothing more is written.
    bool good() const { return file_.isOpen(); }

    // Appends bytes; they go to the system at the next flush (or when much is held).
    void write(std::string_view bytes);
    // Writes bytes in place at `offset` (a header). What has been appended is
    // flushed first, so that the header never reaches the disk before what it
    // counts; bytes not yet on the disk are changed where they are held.
    void writeAt(std::int64_t offset, std::string_view bytes);
    // Hands what is held to the system.
    void flush();
    // A flush is due: CAPTURE_FLUSH_INTERVAL has passed since the file was
    // last whole on the disk (the last flush of a file of lines, the last
    // markWhole() of one with a header), or much has come since (64 KB; 16 KB
    // for a file with a header). Asked once a refresh.
    bool due() const;
    // Flushes when it is due.
    void flushIfDue();
    // The file as it is on the disk now is whole: a later failure cuts it back to here.
    void markWhole();
    // Before the run: flushes, marks the file whole, and throws a
    // Refusal ("PATH: reason") instead of reporting when it cannot.
    // A regular file that was there waits for the first flush instead.
    void flushAtOpen();
    // Flushes and closes; reports a failure. Safe to call more than once.
    void close();
    // Closes without a message and removes the file if this run created it
    // (one that was there and has not been written to stays as it was):
    // the run did not start.
    void discard();

    // Bytes written so far, held ones included.
    std::int64_t length() const { return file_.length() + std::int64_t(held_.size()); }

private:
    bool writeOut(std::string_view bytes);
    void fail(int error);

    OutputFile file_;
    Kind kind_;
    std::string held_;          // written, not yet handed to the system
    std::int64_t wholeAt_ = 0;  // a length known to be whole, once the disk holds it
    bool reportFailures_ = true;
    int openError_ = 0;  // the failure met during flushAtOpen()
    std::chrono::steady_clock::time_point lastFlush_;
};

}  // namespace retrace
