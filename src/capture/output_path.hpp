// SPDX-License-Identifier: GPL-2.0-or-later
// The paths a run writes to: what they name, whether they can be written,
// and the messages of every output (OutputFile writes them).
//
// An output may be a regular file (or a path where none is yet), a FIFO or a
// character device (/dev/null, a terminal, the pipe behind /dev/stdout). A
// directory, a socket or a block device is refused.
#pragma once

#include <sys/stat.h>

#include <optional>
#include <string>

namespace retrace {

// "PATH: cannot write: REASON", the form of every write failure.
std::string cannotWrite(const std::string& path, const std::string& reason);
std::string cannotWrite(const std::string& path, int error);

// The reason given for a FIFO that no process reads.
inline constexpr const char* NO_READER_REASON = "no process is reading this FIFO";
// The reason given for a file that another run has open as an output.
inline constexpr const char* BEING_WRITTEN_REASON = "is being written by another run";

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
// device, no file that another run is writing (beingWritten), and where a
// file is to be made (or replaced) its folder exists and may be written in.
// Changes nothing; "PATH: reason" when it cannot.
std::optional<std::string> outputPathProblem(const std::string& path);

// A regular file at `path` is open as an output of another run (it holds
// the lock OutputFile takes).
bool beingWritten(const std::string& path);

// The path that a chain of symbolic links at `path` ends in (`path` itself
// when it is no link; the last path tried when the chain is too long).
std::string finalLinkTarget(const std::string& path);

}  // namespace retrace
