// SPDX-License-Identifier: GPL-2.0-or-later
// One file that a run writes, opened, written, cut back and removed the one
// way every output of the program is: the growing captures (CaptureFile),
// the videos' muxer and the whole-file writes (writeFileAtomically).
//
// - Opening: a FIFO or a character device (/dev/null, a terminal, the pipe
//   behind /dev/stdout) is written as it is and never made, cut or removed;
//   a FIFO that no process reads fails at once instead of waiting for a
//   reader. A regular file that is there stays as it is until the first
//   bytes go to it (or it is closed): only then is it emptied, so that a run
//   that does not start leaves it as it was. A missing one is made (O_EXCL:
//   a file that appears meanwhile is not taken for ours; a dangling symbolic
//   link's target is made). A directory, socket or block device is refused.
// - Writing: all of what is asked, through interruptions; the first failure
//   is kept in error() and nothing more is written after it.
// - Cutting back: the writer marks the length at which the file is whole
//   (markWhole()); after a failure a regular file is cut back to it
//   (cutBack()), so only bytes of this run go and what stays is whole.
// - Removing: only a regular file that this run made, and only while it is
//   still that file, not one put at the same path since.
// - Sharing: a regular file is locked (flock, advisory) while it is open,
//   so that another run given the same file finds it being written and is
//   refused (BEING_WRITTEN_REASON) instead of writing into it.
//
// Not thread-safe: a writer with several threads holds its own lock.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "capture/output_path.hpp"

namespace retrace {

class OutputFile {
public:
    // Opens `path` (as `target` says it is: outputTarget(path)). When it
    // cannot, isOpen() is false and problem() says why.
    OutputFile(std::string path, const OutputTarget& target);
    explicit OutputFile(std::string path) : OutputFile(path, outputTarget(path)) {}
    // A file that is not there yet, made now (O_EXCL, no link followed);
    // error() is EEXIST when the name is taken.
    static OutputFile createNew(std::string path);
    // A new file ".NAME.XXXXXX.tmp" in `folder` (mkstemp), readable and
    // writable by its owner only; this run made it.
    static OutputFile temporaryIn(const std::string& folder, const std::string& name);

    OutputFile(OutputFile&& other) noexcept;
    OutputFile& operator=(OutputFile&& other) noexcept;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    // Closes without emptying anything.
    ~OutputFile();

    bool isOpen() const { return fd_ >= 0; }
    const std::string& path() const { return path_; }
    // Why it could not be opened ("is a directory", NO_READER_REASON, ...).
    const std::string& problem() const { return problem_; }
    // The errno of the failure met last.
    int error() const { return error_; }
    int descriptor() const { return fd_; }
    bool regular() const { return regular_; }
    // A FIFO or a pipe, which take the bytes front to back.
    bool pipe() const { return pipe_; }
    // Can be written in place: not a pipe or a terminal.
    bool seekable() const { return seekable_; }
    // A regular file that was there, not written to yet: it still holds what it held.
    bool keptAsItWas() const { return emptyFirst_; }

    // Writes all of `bytes` where the file stands, then stands after them;
    // false when not all could be written (error() says why).
    bool write(std::string_view bytes) { return put(bytes, std::nullopt); }
    // Writes all of `bytes` at `offset`, leaving where the file stands.
    bool writeAt(std::int64_t offset, std::string_view bytes) { return put(bytes, offset); }
    // Moves where the file stands (lseek's `whence`); -1 on failure.
    std::int64_t seek(std::int64_t offset, int whence);
    std::int64_t position() const { return position_; }
    // How far this run has written the file.
    std::int64_t length() const { return length_; }

    // The file up to `length` is whole.
    void markWhole(std::int64_t length) { whole_ = length; }
    std::int64_t whole() const { return whole_; }
    // A regular file is cut back to where it was last whole; false for
    // one that is not regular, or when it cannot be cut.
    bool cutBack();

    // Hands what was written to the disk (fsync); a file that cannot be
    // synced (a pipe, a device) counts as done.
    bool sync();
    // Closes; a regular file that was there and has not been written to is
    // emptied first (the run wrote nothing to it). False when closing fails.
    bool close();
    // Closes without emptying anything and removes the file when this run
    // made it and it is still that file.
    void remove();

private:
    OutputFile() = default;
    // Writes at `at`, or (nothing) where the file stands.
    bool put(std::string_view bytes, std::optional<std::int64_t> at);
    bool emptyIfFirst();
    void closeQuietly();
    void learnWhatItIs();
    bool lockForThisRun();

    std::string path_;
    int fd_ = -1;
    std::string problem_;
    int error_ = 0;
    bool created_ = false;     // this run made it
    bool emptyFirst_ = false;  // a regular file that was there: emptied before the first write
    bool regular_ = false;
    bool pipe_ = false;
    bool seekable_ = false;
    dev_t device_ = 0;  // which file it is, so that remove() takes
    ino_t inode_ = 0;   // no other file put at the same path
    std::int64_t position_ = 0, length_ = 0, whole_ = 0;
};

}  // namespace retrace
