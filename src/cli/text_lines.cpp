// SPDX-License-Identifier: GPL-2.0-or-later
#include "cli/text_lines.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "failure/failure.hpp"

namespace retrace {

// Trims blanks and cuts text into numbered lines, from memory or from a file read in blocks. Both
// ways go through one LineSplitter: feed() takes the bytes in pieces of any size, then a single
// finish() hands over the last line. Between pieces it keeps the held-back start, the unfinished
// line and the line count. The handler runs inside these calls, so what it throws ends the reading
// there.
std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t' || text.front() == '\r'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
    return text;
}

namespace {

constexpr std::string_view BYTE_ORDER_MARK = "\xEF\xBB\xBF";

std::string megabytes(std::size_t bytes) { return std::to_string(bytes >> 20) + " MB"; }
std::string kilobytes(std::size_t bytes) { return std::to_string(bytes >> 10) + " KB"; }

// Splits what comes in into lines.
class LineSplitter {
public:
    LineSplitter(const std::string& path, const LineHandler& handle, std::size_t lineLimit)
        : path_(path), handle_(handle), lineLimit_(lineLimit) {}

    void feed(std::string_view bytes) {
        while (!bytes.empty()) {
            if (atStart_) {
                // The mark may arrive split over two reads: wait for three bytes.
                const std::size_t need = BYTE_ORDER_MARK.size() - pending_.size();
                const std::size_t take = std::min(need, bytes.size());
                pending_.append(bytes.substr(0, take));
                bytes.remove_prefix(take);
                // Bytes are held only while they could still begin the mark: a first piece "ab"
                // differs at once and goes on as text, a lone EF waits.
                if (pending_.size() < BYTE_ORDER_MARK.size() && BYTE_ORDER_MARK.substr(0, pending_.size()) == pending_)
                    continue;
                atStart_ = false;
                std::string head;
                head.swap(pending_);
                if (head == BYTE_ORDER_MARK) continue;
                feedLines(head);
                continue;
            }
            feedLines(bytes);
            bytes = {};
        }
    }

    void finish() {
        if (atStart_ && !pending_.empty() && pending_ != BYTE_ORDER_MARK) {
            atStart_ = false;
            std::string head;
            head.swap(pending_);
            feedLines(head);
        }
        handle_(line_, ++number_);
    }

private:
    void feedLines(std::string_view bytes) {
        while (true) {
            const auto end = bytes.find('\n');
            const std::string_view part = bytes.substr(0, end);
            // Checked before the append, so line_ never outgrows the limit, however many pieces a
            // line comes in. number_ counts finished lines, hence the + 1 in the message.
            if (line_.size() + part.size() > lineLimit_)
                throw Refusal(path_ + ": line " + std::to_string(number_ + 1) + " is longer than " +
                              kilobytes(TEXT_LINE_LIMIT) + "; is this a text file?");
            line_.append(part);
            if (end == std::string_view::npos) return;
            // The view points into line_, which is cleared next, so a handler must copy what it
            // keeps.
            handle_(line_, ++number_);
            line_.clear();
            bytes.remove_prefix(end + 1);
        }
    }

    const std::string& path_;
    const LineHandler& handle_;
    std::size_t lineLimit_;
    bool atStart_ = true;
    std::string pending_;
    std::string line_;
    int number_ = 0;
};

}  // namespace

void forEachLine(std::string_view text, const LineHandler& handle) {
    // A named string, because the splitter keeps a reference to it; a temporary would be gone
    // before feed().
    const std::string name = "text";
    LineSplitter splitter(name, handle, std::string_view::npos);
    splitter.feed(text);
    splitter.finish();
}

void readLines(const std::string& path, const LineHandler& handle) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw Refusal(path + ": " + systemReason(errno));
    // Closes the file on every way out, also when the handler throws.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat info {};
    if (::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) throw Refusal(path + ": is a folder, not a file");
    LineSplitter splitter(path, handle, TEXT_LINE_LIMIT);
    std::size_t total = 0;
    char buffer[65536];
    while (true) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw Refusal(path + ": " + systemReason(errno));
        }
        if (n == 0) break;
        total += std::size_t(n);
        // Tested before the block is split, though lines of earlier blocks have reached the
        // handler by then; exactly 64 MB still passes.
        if (total > TEXT_FILE_LIMIT) throw Refusal(path + ": larger than " + megabytes(TEXT_FILE_LIMIT));
        splitter.feed(std::string_view(buffer, std::size_t(n)));
    }
    splitter.finish();
}

}  // namespace retrace
