// SPDX-License-Identifier: GPL-2.0-or-later
// The paths a run writes to: what they name, how a special file is opened
// without waiting, and the messages of every output.
//
// An output may be a regular file (or a path where none is yet), a FIFO or a
// character device (/dev/null, a terminal, the pipe behind /dev/stdout). A
// directory, a socket or a block device is refused. A FIFO is opened without
// waiting for a reader: one that no process reads is refused, never waited for.
#pragma once

#include <sys/stat.h>

#include <optional>
#include <stdexcept>
#include <string>

namespace retrace {

// An output that cannot be opened; what() is "PATH: reason".
class OutputOpenError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Reports a problem of the run on stderr as "retrace: TEXT".
void reportProblem(const std::string& text);

// The text of an errno value ("No space left on device").
std::string systemReason(int error);

// "PATH: cannot write: REASON", the form of every write failure.
std::string cannotWrite(const std::string& path, const std::string& reason);
std::string cannotWrite(const std::string& path, int error);

// The reason given for a FIFO that no process reads.
inline constexpr const char* NO_READER_REASON = "no process is reading this FIFO";

// What an output path names, following symbolic links.
struct OutputTarget {
    enum class Kind { Missing, Regular, Fifo, CharDevice, Refused };
    Kind kind = Kind::Missing;
    struct stat status {};  // when it exists
    std::string reason;     // Refused: why ("is a directory")
};
OutputTarget outputTarget(const std::string& path);

// Why `path` cannot be written as an output, or nothing when it can as far
// as can be told without writing: it names no directory, socket or block
// device, and where a file is to be made (or replaced) its folder exists and
// may be written in. Changes nothing; "PATH: reason" when it cannot.
std::optional<std::string> outputPathProblem(const std::string& path);

// The path that a chain of symbolic links at `path` ends in (`path` itself
// when it is no link; the last path tried when the chain is too long).
std::string finalLinkTarget(const std::string& path);

// Opens a FIFO or a character device for writing, without creating,
// truncating or waiting: a FIFO with no reader fails at once with ENXIO. The
// descriptor blocks on writes, as an ordinary one does. -1 with errno set
// when it cannot.
int openSpecialForWriting(const std::string& path);

// An output opened for writing as every capture opens one: a FIFO or a
// character device as it is (a FIFO that no process reads fails at once
// instead of waiting), a regular file as it is with `regularFlags` added
// (O_TRUNC empties it now), and a missing one made new (O_EXCL: a file that
// appears meanwhile is not taken for ours; a dangling symbolic link's
// target is made). On failure `fd` is -1 and `problem` says why.
struct OpenedOutput {
    int fd = -1;
    bool created = false;  // made here
    std::string problem;
};
OpenedOutput openOutput(const std::string& path, const OutputTarget& target, int regularFlags = 0);

// Removes the regular file that `path` names (through its links) when it is
// still the one that was made here (`device`, `inode`), not one that has
// been put in its place since.
void removeIfStillTheSame(const std::string& path, dev_t device, ino_t inode);

}  // namespace retrace
