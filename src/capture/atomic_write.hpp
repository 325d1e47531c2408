// SPDX-License-Identifier: GPL-2.0-or-later
// Writing a whole file so that it is either complete or as it was: the
// screenshots, the state dumps, the icon and the settings file.
//
//   if (auto failure = writeFileAtomically(path, bytes))
//       report(failure->message);   // "PATH: cannot write: REASON"
//
// What `path` names decides how:
// - a regular file, or nothing yet: the bytes go to a new file in the same
//   folder (".NAME.XXXXXX.tmp", made by mkstemp), which is flushed to the disk (fsync) and
//   renamed over `path` only when it is complete. A file that was there keeps
//   its permission bits (and its owner and group, where that is allowed); a
//   new one gets `newFileMode` less the umask. A full disk or any other
//   failure leaves the old file (or none) and no temporary file. A file
//   that another run has open as an output (beingWritten) is left to it.
// - a symbolic link (a chain of them): the same for the file it ends in, so
//   the link stays a link and its target gets the new bytes, even when the
//   target is in another folder; a dangling link's target is created.
// - a FIFO or a character device (/dev/null, a terminal): the bytes are
//   written to it directly; it is never renamed over, cut or removed. A FIFO
//   that no process reads fails at once instead of waiting.
// - a directory, socket or block device: refused.
//
// A pipe whose reader has gone and a file-size limit fail it like any other
// write error, provided SIGPIPE and SIGXFSZ are ignored, as the program
// ignores them (ignoreWriteSignals() in app/signals.hpp).
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

#include "failure/failure.hpp"

namespace retrace {

struct AtomicWriteOptions {
    // The permission bits of a file that does not exist yet; the umask applies.
    mode_t newFileMode = 0666;
    // False: a file that exists already is left alone and the write fails
    // with EEXIST (also when one appears while the new one is written).
    bool replace = true;
};

// Writes `bytes` as the whole content of `path`; nothing when it worked,
// else "PATH: cannot write: REASON" (PATH as given) and the errno (EEXIST,
// ENOSPC, ENXIO for a FIFO without a reader…).
std::optional<Failure> writeFileAtomically(const std::string& path, std::string_view bytes,
                                           const AtomicWriteOptions& options = {});

}  // namespace retrace
