// SPDX-License-Identifier: GPL-2.0-or-later
// The page has no file system: a file the run would write (a state saved
// to a file) cannot be written, and the run is told so as for a folder it
// may not write in. (The native program writes it with Linux's renameat2,
// which the page's toolchain has not got.)
#include <cerrno>

#include "capture/atomic_write.hpp"

namespace retrace {

std::optional<Failure> writeFileAtomically(const std::string& path, std::string_view, const AtomicWriteOptions&) {
    return Failure{path + ": cannot write: the page keeps no files", EROFS};
}

}  // namespace retrace
