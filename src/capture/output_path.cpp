// SPDX-License-Identifier: GPL-2.0-or-later
#include "capture/output_path.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "failure/failure.hpp"

namespace retrace {

// Answers what an output path names and whether a run could write to it, without creating or
// changing a file. outputTarget() sorts the path by file type, and outputPathProblem() builds on
// that with checks of permission, of the lock and of the folder, returning the first obstacle as
// text. The answers describe the moment of the call only, so whoever opens the path afterwards
// must still handle failure.
std::string cannotWrite(const std::string& path, const std::string& reason) {
    return path + ": cannot write: " + reason;
}

std::string cannotWrite(const std::string& path, int error) { return cannotWrite(path, systemReason(error)); }

OutputTarget outputTarget(const std::string& path) {
    OutputTarget t;
    // stat follows links, so a dangling link is Missing as well. So is a path that cannot be
    // examined for another reason, such as a folder without search permission.
    if (::stat(path.c_str(), &t.status) != 0) return t;
    const mode_t type = t.status.st_mode & S_IFMT;
    if (type == S_IFREG) t.kind = OutputTarget::Kind::Regular;
    else if (type == S_IFIFO) t.kind = OutputTarget::Kind::Fifo;
    else if (type == S_IFCHR) t.kind = OutputTarget::Kind::CharDevice;
    else {
        t.kind = OutputTarget::Kind::Refused;
        t.reason = type == S_IFDIR    ? systemReason(EISDIR)
                   : type == S_IFSOCK ? "is a socket, not a file"
                   : type == S_IFBLK  ? "is a block device, not a file"
                                      : "is not a file";
    }
    return t;
}

std::optional<std::string> outputPathProblem(const std::string& path) {
    if (path.empty()) return std::string("an empty file name");
    const OutputTarget t = outputTarget(path);
    switch (t.kind) {
    case OutputTarget::Kind::Refused:
        return path + ": " + t.reason;
    case OutputTarget::Kind::Fifo:
    case OutputTarget::Kind::CharDevice:
        if (::access(path.c_str(), W_OK) != 0) return path + ": " + systemReason(errno);
        return std::nullopt;
    case OutputTarget::Kind::Regular:
        if (::access(path.c_str(), W_OK) != 0) return path + ": " + systemReason(errno);
        if (beingWritten(path)) return path + ": " + BEING_WRITTEN_REASON;
        break;
    case OutputTarget::Kind::Missing:
        break;
    }
    // A file is made in the folder: the folder must be there and writable.
    const std::string target = finalLinkTarget(path);
    const std::size_t slash = target.find_last_of('/');
    // "out.png" gives ".", "/out.png" gives "/" and "a/b/out.png" gives "a/b".
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : target.substr(0, slash);
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0) return path + ": " + systemReason(errno);
    if (!S_ISDIR(st.st_mode)) return path + ": " + systemReason(ENOTDIR);
    if (::access(folder.c_str(), W_OK | X_OK) != 0) return path + ": " + systemReason(errno);
    return std::nullopt;
}

bool beingWritten(const std::string& path) {
    // O_NONBLOCK keeps the open from waiting if the path is a FIFO. A file that cannot be opened
    // for reading counts as not being written.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    bool held = false;
    // A shared lock cannot be had while a writer holds its own; it goes with the descriptor.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode))
        held = ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return held;
}

std::string finalLinkTarget(const std::string& path) {
    std::string at = path;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        if (::lstat(at.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return at;
        // The spare byte shows truncation: a link of 5 bytes gets room for 6, and a result that
        // fills all 6 may be incomplete and is not followed. Some file systems report size 0 for a
        // link, hence the 255.
        std::string link(std::size_t(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
        const ssize_t n = ::readlink(at.c_str(), link.data(), link.size());
        if (n < 0 || std::size_t(n) >= link.size()) return at;
        link.resize(std::size_t(n));
        if (!link.empty() && link[0] == '/') {
            at = link;
        } else {
            const std::size_t slash = at.find_last_of('/');
            // A relative link counts from the folder that holds it: "a/b/l" pointing to "../x"
            // becomes "a/b/../x".
            at = slash == std::string::npos ? link : at.substr(0, slash + 1).append(link);
        }
    }
    return at;
}

}  // namespace retrace
