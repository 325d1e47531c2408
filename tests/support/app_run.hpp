// SPDX-License-Identifier: GPL-2.0-or-later
// Running the retrace binary from a test, and a temporary directory for
// its files.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace retrace::test {

// A fresh directory, removed with everything in it at the end of the test.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    std::string file(const std::string& name) const { return (path_ / name).string(); }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// How to start the binary: its arguments and what its process is given.
struct Launch {
    std::vector<std::string> args;
    std::vector<std::string> environment;  // NAME=VALUE, added to the test's own
    std::vector<std::string> unset;        // NAMEs taken out of it
    std::string folder;                    // the working folder; empty: the test's
    long fileSizeLimit = -1;               // bytes (RLIMIT_FSIZE): a longer write fails, as on a full disk
    bool stdoutToPipe = false;             // stdout is a pipe the test reads (RunningBinary::stdoutPipe)
};

struct RunResult {
    int status = -1;  // the exit status, or 128 + signal when killed
    std::string out;
    std::string err;
};

// A running retrace binary, its stdin /dev/null and its stdout and stderr
// going to files of its own (or stdout to a pipe).
class RunningBinary {
public:
    explicit RunningBinary(const Launch& launch);
    explicit RunningBinary(const std::vector<std::string>& args, const std::vector<std::string>& environment = {});
    // Kills the program if it is still running.
    ~RunningBinary();
    RunningBinary(const RunningBinary&) = delete;
    RunningBinary& operator=(const RunningBinary&) = delete;

    pid_t pid() const { return pid_; }
    // False once the program has ended (its status is then kept for wait).
    bool running();
    // Waits for the end. A program still running after `timeoutSeconds` is
    // killed, and the test fails saying so.
    RunResult wait(int timeoutSeconds = 120);
    // What the program has written so far.
    std::string out() const;
    std::string err() const;
    // The read end of the program's stdout, with Launch::stdoutToPipe; -1 once closed.
    int stdoutPipe() const { return pipe_; }
    void closePipe();

private:
    TempDir dir_;
    pid_t pid_ = -1;
    int pipe_ = -1;
    int status_ = -1;  // set once the program has ended
};

// Runs RETRACE_BINARY to its end (RunningBinary::wait says how it fails a test that does not end).
RunResult runRetraceBinary(const Launch& launch, int timeoutSeconds = 120);
RunResult runRetraceBinary(const std::vector<std::string>& args, const std::vector<std::string>& environment = {});

// Runs `body(i, start)` in `count` processes forked from the test's, for i
// = 0 … count - 1: each does what it must first, then calls start(), which
// returns in all of them at once, once every one is waiting there. Returns
// their exit statuses (what body returned; 128 + signal when killed). A
// child ends with _exit: nothing of the test's runs in it after body.
std::vector<int> inProcessesAtOnce(int count,
                                   const std::function<int(int index, const std::function<void()>& start)>& body);

std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& text);
std::vector<std::string> readLines(const std::string& path);

}  // namespace retrace::test
