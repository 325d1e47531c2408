// SPDX-License-Identifier: GPL-2.0-or-later
#include "capture/atomic_write.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "capture/output_file.hpp"
#include "capture/output_path.hpp"

namespace retrace {

namespace {

Failure failure(const std::string& path, int error, const std::string& reason = {}) {
    return {cannotWrite(path, reason.empty() ? systemReason(error) : reason), error};
}

// The process's umask, read without changing it: Linux says it in
// /proc/self/status. Where that cannot be read, it is set and set back.
mode_t currentUmask() {
    if (std::FILE* status = std::fopen("/proc/self/status", "re")) {
        char line[256];
        unsigned mask = 0;
        bool found = false;
        // (Read by hand: the C library's scanf brings its floating-point
        // reader into the page.)
        constexpr std::string_view key = "Umask:";
        while (!found && std::fgets(line, sizeof line, status)) {
            if (std::strncmp(line, key.data(), key.size()) != 0) continue;
            char* end = nullptr;
            const unsigned long value = std::strtoul(line + key.size(), &end, 8);
            found = end != line + key.size();
            mask = unsigned(value);
        }
        std::fclose(status);
        if (found) return mode_t(mask);
    }
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

// A FIFO or a character device takes the bytes as they are.
std::optional<Failure> writeDirectly(const std::string& path, const std::string& target, const OutputTarget& what,
                                     std::string_view bytes) {
    OutputFile file(target, what);
    if (!file.isOpen()) return failure(path, file.error(), file.problem());
    if (!file.write(bytes) || !file.close()) return failure(path, file.error());
    return std::nullopt;
}

bool renameInto(const std::string& from, const std::string& to, bool replace) {
    if (replace) return ::rename(from.c_str(), to.c_str()) == 0;
#ifdef RENAME_NOREPLACE
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS) return false;
#endif
    // A file system (or a C library: the page's) without RENAME_NOREPLACE:
    // a hard link fails as well when the name is taken.
    if (::link(from.c_str(), to.c_str()) != 0) return false;
    ::unlink(from.c_str());
    return true;
}

}  // namespace

std::optional<Failure> writeFileAtomically(const std::string& path, std::string_view bytes,
                                           const AtomicWriteOptions& options) {
    if (path.empty()) return Failure{"an empty file name cannot be written", ENOENT};
    const std::string target = finalLinkTarget(path);
    const OutputTarget what = outputTarget(target);
    switch (what.kind) {
    case OutputTarget::Kind::Refused:
        return failure(path, S_ISDIR(what.status.st_mode) ? EISDIR : ENXIO, what.reason);
    case OutputTarget::Kind::Fifo:
    case OutputTarget::Kind::CharDevice:
        if (!options.replace) return failure(path, EEXIST, "exists already");
        return writeDirectly(path, target, what, bytes);
    case OutputTarget::Kind::Regular:
        if (!options.replace) return failure(path, EEXIST, "exists already");
        // Renamed over, it would be lost to the run that writes it.
        if (beingWritten(target)) return failure(path, EBUSY, BEING_WRITTEN_REASON);
        break;
    case OutputTarget::Kind::Missing:
        break;
    }

    const std::size_t slash = target.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : target.substr(0, slash);
    const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
    OutputFile temporary = OutputFile::temporaryIn(folder, base);
    if (!temporary.isOpen()) return failure(path, temporary.error());

    auto abandon = [&](int error) {
        temporary.remove();
        return failure(path, error);
    };
    const int fd = temporary.descriptor();
    if (what.kind == OutputTarget::Kind::Regular) {
        // The replacement is the same file to its users: same bits, same owner.
        if (what.status.st_uid != ::geteuid() || what.status.st_gid != ::getegid())
            (void)::fchown(fd, what.status.st_uid, what.status.st_gid);
        if (::fchmod(fd, what.status.st_mode & 07777) != 0) return abandon(errno);
    } else if (::fchmod(fd, options.newFileMode & ~currentUmask() & 07777) != 0) {
        return abandon(errno);
    }
    // On the disk before the name points at it, so that a power loss leaves the old file or the new.
    if (!temporary.write(bytes) || !temporary.sync()) return abandon(temporary.error());
    if (!temporary.close()) return abandon(temporary.error());
    if (!renameInto(temporary.path(), target, options.replace)) {
        const int error = errno;
        temporary.remove();
        return failure(path, error, error == EEXIST ? "exists already" : "");
    }
    // The new name itself on the disk.
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        (void)::fsync(dir);
        ::close(dir);
    }
    return std::nullopt;
}

}  // namespace retrace
