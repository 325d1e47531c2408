// A capture file written during a run (trace, recording, state dump).
//
// It is opened before the run starts, so that an unwritable path stops the
// program before anything happens. A write error during the run (a full
// disk) is reported once, naming the file, and that output stops there; the
// game goes on.
#pragma once

#include <cstdio>
#include <stdexcept>
#include <string>
#include <string_view>

namespace retrace {

// An output that cannot be opened; what() is "PATH: reason".
class OutputOpenError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class OutputFile {
public:
    // Creates or truncates the file; throws OutputOpenError.
    explicit OutputFile(std::string path);
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    ~OutputFile();

    const std::string& path() const { return path_; }
    // False once a write has failed (or after close): nothing more is written.
    bool good() const { return file_ != nullptr; }

    void write(std::string_view text);
    // Hands what is buffered to the system, so that the file is complete up to here.
    void flush();
    // Flushes and closes; reports a failure. Safe to call more than once.
    void close();

private:
    void fail(int error);
    void cutToLastLine();

    std::string path_;
    std::FILE* file_ = nullptr;
};

// Reports a problem of the run on stderr as "retrace: TEXT".
void reportProblem(const std::string& text);

}  // namespace retrace
