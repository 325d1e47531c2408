// SPDX-License-Identifier: GPL-2.0-or-later
// Running the retrace binary from a test, and a temporary directory for
// its files.
#pragma once

#include <sys/types.h>

#include <filesystem>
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

struct RunResult {
    int status = -1;  // the exit status, or 128 + signal when killed
    std::string out;
    std::string err;
};

// A running retrace binary with its stdout and stderr going to files.
class RunningBinary {
public:
    // `environment` holds "NAME=VALUE" settings added to the program's environment.
    explicit RunningBinary(const std::vector<std::string>& args, const std::vector<std::string>& environment = {});
    ~RunningBinary();
    RunningBinary(const RunningBinary&) = delete;
    RunningBinary& operator=(const RunningBinary&) = delete;
    pid_t pid() const { return pid_; }
    // Waits for the end; kills the program first when it is still running after `timeoutSeconds`.
    RunResult wait(int timeoutSeconds = 120);

private:
    TempDir dir_;
    pid_t pid_ = -1;
};

// Runs RETRACE_BINARY with these arguments to its end.
RunResult runRetraceBinary(const std::vector<std::string>& args, const std::vector<std::string>& environment = {});

std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& text);
std::vector<std::string> readLines(const std::string& path);

}  // namespace retrace::test
