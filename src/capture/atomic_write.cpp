// SPDX-License-Identifier: GPL-2.0-or-later
#include "capture/atomic_write.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>

#include "capture/output_path.hpp"

namespace retrace {

namespace {

// Replaces a file's content in one step, by writing a temporary file beside it and renaming that
// over the name. writeFileAtomically() resolves links, asks what the target is, and then refuses
// it, writes straight into a FIFO or device, or goes through createTemporary(), writeAll() and
// renameInto(). These helpers signal failure through errno, so a caller must copy it before any
// further system call. The message names the path as the caller gave it, not the link's target.
WriteFailure failure(const std::string& path, int error, const std::string& reason = {}) {
    return {error, cannotWrite(path, reason.empty() ? systemReason(error) : reason)};
}

// Writes everything; false with errno set when it cannot.
bool writeAll(int fd, std::string_view bytes) {
    const char* data = bytes.data();
    std::size_t size = bytes.size();
    // write() may take only part of the bytes: of 100, a call that takes 60 leaves 40 for the next
    // round. An interrupted call is repeated, and empty input succeeds without any call.
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = EIO;
            return false;
        }
        data += n;
        size -= std::size_t(n);
    }
    return true;
}

std::optional<WriteFailure> writeDirectly(const std::string& path, const std::string& target, bool fifo,
                                          std::string_view bytes) {
    const int fd = openSpecialForWriting(target);
    if (fd < 0) {
        const int error = errno;
        return failure(path, error, error == ENXIO && fifo ? NO_READER_REASON : "");
    }
    const bool written = writeAll(fd, bytes);
    const int error = errno;
    if (!written) {
        ::close(fd);
        return failure(path, error);
    }
    // On Linux the descriptor is gone even when close() is interrupted, so EINTR is neither a
    // failure nor a reason to try again.
    if (::close(fd) != 0 && errno != EINTR) return failure(path, errno);
    return std::nullopt;
}

// A new file beside `target`, not there before; -1 with errno set when none can be made.
int createTemporary(const std::string& folder, const std::string& base, mode_t mode, std::string& name) {
    static unsigned counter = 0;
    // The cut keeps the name within the usual limit of 255 bytes: at most 200 from here plus 1 + 1
    // + 8 + 4 for the dots, the digits and the ending make 214.
    const std::string stem = base.substr(0, 200);
    for (int attempt = 0; attempt < 100; ++attempt) {
        const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
        const unsigned long long mix =
            (static_cast<unsigned long long>(now) * 0x9E3779B97F4A7C15ull) ^ (unsigned(::getpid()) << 16) ^ ++counter;
        char suffix[17];
        std::snprintf(suffix, sizeof suffix, "%08llx", mix & 0xFFFFFFFFull);
        name = folder;
        name.append("/.").append(stem).append(".").append(suffix).append(".tmp");
        const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, mode);
        // Only a name that is already taken is worth another try; other errors go straight back to
        // the caller with errno set.
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    errno = EEXIST;
    return -1;
}

bool renameInto(const std::string& from, const std::string& to, bool replace) {
    if (replace) return ::rename(from.c_str(), to.c_str()) == 0;
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    // These two mean that the flag or the call is not supported; any other error, such as EEXIST,
    // is the real answer and is passed on.
    if (errno != EINVAL && errno != ENOSYS) return false;
    // A file system without RENAME_NOREPLACE: a hard link fails as well when the name is taken.
    if (::link(from.c_str(), to.c_str()) != 0) return false;
    ::unlink(from.c_str());
    return true;
}

}  // namespace

std::optional<WriteFailure> writeFileAtomically(const std::string& path, std::string_view bytes,
                                                const AtomicWriteOptions& options) {
    if (path.empty()) return WriteFailure{ENOENT, "an empty file name cannot be written"};
    const std::string target = finalLinkTarget(path);
    const OutputTarget what = outputTarget(target);
    switch (what.kind) {
    case OutputTarget::Kind::Refused:
        return failure(path, S_ISDIR(what.status.st_mode) ? EISDIR : ENXIO, what.reason);
    case OutputTarget::Kind::Fifo:
    case OutputTarget::Kind::CharDevice:
        if (!options.replace) return failure(path, EEXIST, "exists already");
        return writeDirectly(path, target, what.kind == OutputTarget::Kind::Fifo, bytes);
    case OutputTarget::Kind::Regular:
        if (!options.replace) return failure(path, EEXIST, "exists already");
        break;
    case OutputTarget::Kind::Missing:
        break;
    }

    const std::size_t slash = target.find_last_of('/');
    // The temporary file goes in the target's own folder, since a rename cannot cross file
    // systems: "out/a.png" gives "out", "a.png" gives "." and "/a.png" gives "/".
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : target.substr(0, slash);
    const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
    const bool existed = what.kind == OutputTarget::Kind::Regular;
    std::string temporary;
    // A replacement starts as 0600, so that other users cannot open it before it has the old
    // file's bits.
    const int fd = createTemporary(folder, base, existed ? 0600 : options.newFileMode, temporary);
    if (fd < 0) return failure(path, errno);

    auto abandon = [&](int error) {
        ::close(fd);
        ::unlink(temporary.c_str());
        return failure(path, error);
    };
    if (existed) {
        // The replacement is the same file to its users: same bits, same owner.
        if (what.status.st_uid != ::geteuid() || what.status.st_gid != ::getegid())
            (void)::fchown(fd, what.status.st_uid, what.status.st_gid);
        // Comes after fchown(), which can clear the set-user-ID and set-group-ID bits. The mask
        // drops the file type from st_mode: 0100644 becomes 0644.
        if (::fchmod(fd, what.status.st_mode & 07777) != 0) return abandon(errno);
    }
    if (!writeAll(fd, bytes)) return abandon(errno);
    // On the disk before the name points at it, so that a power loss leaves the old file or the new.
    if (::fsync(fd) != 0 && errno != EINVAL && errno != EROFS) return abandon(errno);
    if (::close(fd) != 0 && errno != EINTR) {
        const int error = errno;
        ::unlink(temporary.c_str());
        return failure(path, error);
    }
    if (!renameInto(temporary, target, options.replace)) {
        const int error = errno;
        ::unlink(temporary.c_str());
        // With replace off, the name may have been taken since the check at the start.
        return failure(path, error, error == EEXIST ? "exists already" : "");
    }
    // The new name itself on the disk.
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // The file is already in place, so a failure from here on is not reported.
    if (dir >= 0) {
        (void)::fsync(dir);
        ::close(dir);
    }
    return std::nullopt;
}

}  // namespace retrace
