// SPDX-License-Identifier: GPL-2.0-or-later
#include "capture/output_file.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <utility>
#include <vector>

#include "failure/failure.hpp"

namespace retrace {

namespace {

// Opens a FIFO or a character device for writing, without creating,
// truncating or waiting: a FIFO with no reader fails at once with ENXIO. The
// descriptor blocks on writes, as an ordinary one does.
int openSpecial(const std::string& path) {
    // O_NONBLOCK matters to the open alone, where it keeps a FIFO without a reader from hanging
    // the run. O_NOCTTY keeps a terminal from becoming the controlling one.
    const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return -1;
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        // close() may change errno, and the constructor reads errno after a -1, so the fcntl
        // failure is carried across it.
        const int error = errno;
        ::close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

// O_EXCL fails with EEXIST when anything is at the path, even a dangling symbolic link, so a
// success proves that this run made the file.
constexpr int NEW_FILE_FLAGS = O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC;

}  // namespace

// The open call is picked by what `target` found, but the path may have changed since, so
// learnWhatItIs() asks the descriptor itself before the lock is taken. On failure fd_ stays -1,
// with error_ and problem_ set.
OutputFile::OutputFile(std::string path, const OutputTarget& target) : path_(std::move(path)) {
    switch (target.kind) {
    case OutputTarget::Kind::Refused:
        problem_ = target.reason;
        error_ = S_ISDIR(target.status.st_mode) ? EISDIR : ENXIO;
        return;
    case OutputTarget::Kind::Fifo:
    case OutputTarget::Kind::CharDevice:
        fd_ = openSpecial(path_);
        if (fd_ < 0) {
            error_ = errno;
            problem_ = error_ == ENXIO && target.kind == OutputTarget::Kind::Fifo ? std::string(NO_READER_REASON)
                                                                                  : systemReason(error_);
            return;
        }
        break;
    case OutputTarget::Kind::Regular:
        // Opened without O_TRUNC: the old content has to survive the lock attempt below, or a file
        // that another run is writing would be emptied before it is refused.
        fd_ = ::open(path_.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
        emptyFirst_ = true;
        break;
    case OutputTarget::Kind::Missing:
        fd_ = ::open(path_.c_str(), NEW_FILE_FLAGS, 0666);
        // O_EXCL refuses a symbolic link even when its target is absent, so the path at the end of
        // the chain is tried, again with O_EXCL.
        if (fd_ < 0 && errno == EEXIST && finalLinkTarget(path_) != path_)
            fd_ = ::open(finalLinkTarget(path_).c_str(), NEW_FILE_FLAGS, 0666);
        if (fd_ < 0 && errno == EEXIST) {
            // Made since it was looked at (by another run given the same
            // file a moment earlier): taken as it is now, so that its lock
            // says whose it is.
            const OutputTarget now = outputTarget(path_);
            // The inner constructor gets a kind other than Missing, so it cannot come back here,
            // and it has already looked at the file and locked it; hence the return.
            if (now.kind != OutputTarget::Kind::Missing) {
                *this = OutputFile(path_, now);
                return;
            }
            errno = EEXIST;
        }
        created_ = fd_ >= 0;
        break;
    }
    if (fd_ < 0) {
        error_ = errno;
        problem_ = systemReason(error_);
        emptyFirst_ = false;
        return;
    }
    learnWhatItIs();
    lockForThisRun();
}

OutputFile OutputFile::createNew(std::string path) {
    OutputFile file;
    file.path_ = std::move(path);
    file.fd_ = ::open(file.path_.c_str(), NEW_FILE_FLAGS | O_NOFOLLOW, 0666);
    if (file.fd_ < 0) {
        file.error_ = errno;
        file.problem_ = systemReason(file.error_);
        return file;
    }
    file.created_ = true;
    file.learnWhatItIs();
    file.lockForThisRun();
    return file;
}

// Another run that opens the same file finds it locked. A file system
// without locks is written without. False (and the file closed) when
// another run holds it.
bool OutputFile::lockForThisRun() {
    if (!regular_) return true;
    int result;
    do {
        result = ::flock(fd_, LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    if (result == 0 || errno != EWOULDBLOCK) return true;
    // Made by this run a moment ago, and opened by the other since: it is the other's now.
    created_ = false;
    closeQuietly();
    error_ = EBUSY;
    problem_ = BEING_WRITTEN_REASON;
    return false;
}

OutputFile OutputFile::temporaryIn(const std::string& folder, const std::string& name) {
    OutputFile file;
    // Cutting the name at 200 bytes keeps the result within the usual limit of 255 for a file
    // name: 1 + 200 + 1 + 6 + 4 = 212 at most.
    std::string pattern = folder + "/." + name.substr(0, 200) + ".XXXXXX.tmp";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    file.fd_ = ::mkostemps(buffer.data(), 4, O_CLOEXEC);
    if (file.fd_ < 0) {
        file.error_ = errno;
        file.problem_ = systemReason(file.error_);
        return file;
    }
    file.path_ = buffer.data();
    file.created_ = true;
    file.learnWhatItIs();
    return file;
}

OutputFile::OutputFile(OutputFile&& other) noexcept { *this = std::move(other); }

OutputFile& OutputFile::operator=(OutputFile&& other) noexcept {
    if (this == &other) return *this;
    // The file held so far is closed, not removed. `other` is then left with fd_ -1 and created_
    // false, so that only one object can close or remove the file.
    closeQuietly();
    path_ = std::move(other.path_);
    fd_ = std::exchange(other.fd_, -1);
    problem_ = std::move(other.problem_);
    error_ = other.error_;
    created_ = std::exchange(other.created_, false);
    emptyFirst_ = std::exchange(other.emptyFirst_, false);
    regular_ = other.regular_;
    pipe_ = other.pipe_;
    seekable_ = other.seekable_;
    device_ = other.device_;
    inode_ = other.inode_;
    position_ = other.position_;
    length_ = other.length_;
    whole_ = other.whole_;
    return *this;
}

OutputFile::~OutputFile() { closeQuietly(); }

void OutputFile::learnWhatItIs() {
    struct stat st {};
    if (::fstat(fd_, &st) == 0) {
        regular_ = S_ISREG(st.st_mode);
        pipe_ = S_ISFIFO(st.st_mode);
        device_ = st.st_dev;
        inode_ = st.st_ino;
    }
    // Only a regular file may be truncated later, whatever the path named when it was looked at.
    emptyFirst_ = emptyFirst_ && regular_;
    seekable_ = ::lseek(fd_, 0, SEEK_CUR) >= 0;
}

bool OutputFile::emptyIfFirst() {
    if (!emptyFirst_) return true;
    emptyFirst_ = false;
    if (::ftruncate(fd_, 0) == 0) return true;
    error_ = errno;
    return false;
}

bool OutputFile::put(std::string_view bytes, std::optional<std::int64_t> at) {
    if (!isOpen() || !emptyIfFirst()) return false;
    // pwrite leaves the descriptor's offset alone, so position_ moves only without `at`. length_
    // is the furthest byte reached: 3 bytes written at 57 of a 200-byte file leave it at 200.
    std::int64_t end = at.value_or(position_);
    while (!bytes.empty()) {
        const ssize_t n =
            at ? ::pwrite(fd_, bytes.data(), bytes.size(), off_t(end)) : ::write(fd_, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        // A write that takes 0 bytes sets no errno and would repeat for ever, so it ends as EIO.
        if (n <= 0) {
            error_ = n < 0 ? errno : EIO;
            return false;
        }
        bytes.remove_prefix(std::size_t(n));
        end += n;
        if (!at) position_ = end;
        if (end > length_) length_ = end;
    }
    return true;
}

std::int64_t OutputFile::seek(std::int64_t offset, int whence) {
    if (!isOpen()) return -1;
    const off_t at = ::lseek(fd_, off_t(offset), whence);
    if (at < 0) {
        error_ = errno;
        return -1;
    }
    position_ = at;
    return at;
}

bool OutputFile::cutBack() {
    if (!isOpen() || !regular_) return false;
    // With whole_ 4096 and length_ 5000 the last 904 bytes go. Before the first write length_ is
    // 0, so an old file that is not yet emptied is left alone.
    if (length_ <= whole_) return true;
    if (::ftruncate(fd_, off_t(whole_)) != 0) return false;
    length_ = whole_;
    return true;
}

bool OutputFile::sync() {
    if (!isOpen()) return false;
    if (::fsync(fd_) == 0 || errno == EINVAL || errno == EROFS) return true;
    error_ = errno;
    return false;
}

bool OutputFile::close() {
    if (!isOpen()) return true;
    if (!emptyIfFirst()) {
        closeQuietly();
        return false;
    }
    // fd_ is given up before the close, so that no later call closes the same number again. On
    // Linux the descriptor is gone even after EINTR, so there is no second try.
    const int fd = std::exchange(fd_, -1);
    if (::close(fd) == 0 || errno == EINTR) return true;
    error_ = errno;
    return false;
}

void OutputFile::closeQuietly() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    emptyFirst_ = false;
}

void OutputFile::remove() {
    closeQuietly();
    if (!created_) return;
    created_ = false;
    // The file may have been made through a dangling link: its target is removed and the link
    // stays. lstat does not follow a link put there since, so that one fails the checks below.
    const std::string target = finalLinkTarget(path_);
    struct stat st {};
    if (::lstat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_dev == device_ && st.st_ino == inode_)
        ::unlink(target.c_str());
}

}  // namespace retrace
