#include "capture/output_file.hpp"

#include "capture/file_cut.hpp"

#include <cerrno>
#include <cstring>
#include <iostream>


namespace retrace {

void reportProblem(const std::string& text) { std::cerr << "retrace: " << text << std::endl; }

OutputFile::OutputFile(std::string path) : path_(std::move(path)) {
    file_ = std::fopen(path_.c_str(), "wb");
    if (!file_) throw OutputOpenError(path_ + ": " + std::strerror(errno));
}

OutputFile::~OutputFile() { close(); }

void OutputFile::fail(int error) {
    reportProblem(path_ + ": cannot write: " + std::strerror(error) + "; nothing more is written to it");
    std::fclose(file_);
    file_ = nullptr;
    cutToLastLine();
}

// A write that failed half way (a full disk) leaves part of a line at the
// end of the file: cut the file back to its last whole line.
void OutputFile::cutToLastLine() { cutFileToLastLine(path_); }

void OutputFile::write(std::string_view text) {
    if (!file_ || text.empty()) return;
    errno = 0;
    if (std::fwrite(text.data(), 1, text.size(), file_) != text.size()) fail(errno ? errno : EIO);
}

void OutputFile::flush() {
    if (!file_) return;
    errno = 0;
    if (std::fflush(file_) != 0) fail(errno ? errno : EIO);
}

void OutputFile::close() {
    if (!file_) return;
    flush();
    if (!file_) return;
    std::FILE* f = file_;
    file_ = nullptr;
    errno = 0;
    if (std::fclose(f) != 0) {
        int error = errno ? errno : EIO;
        reportProblem(path_ + ": cannot write: " + std::strerror(error));
    }
}

}  // namespace retrace
