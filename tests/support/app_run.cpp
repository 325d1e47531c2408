// SPDX-License-Identifier: GPL-2.0-or-later
#include "support/app_run.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace retrace::test {

// Starts a child program with its output going to files in a private temporary directory, and
// offers small helpers to read and write files. The RunningBinary constructor forks and returns
// without waiting; wait polls for the end, then builds the RunResult from the exit state and both
// files. The directory lives only as long as its RunningBinary, so the output must be collected
// before that object goes.
TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "retrace-app-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

RunningBinary::RunningBinary(const std::vector<std::string>& args, const std::vector<std::string>& environment) {
    std::string out = dir_.file("stdout"), err = dir_.file("stderr");
    std::vector<std::string> argv{RETRACE_BINARY};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> cargv;
    for (auto& a : argv) cargv.push_back(a.data());
    cargv.push_back(nullptr);
    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int in = open("/dev/null", O_RDONLY);
        // _exit skips the exit handlers and stdio buffers inherited from the test process; the 126
        // reaches the caller as result.status.
        if (o < 0 || e < 0 || in < 0) _exit(126);
        dup2(in, 0);
        dup2(o, 1);
        dup2(e, 2);
        // putenv keeps the pointer, not a copy, so the strings must last until execv.
        for (const auto& setting : environment) putenv(const_cast<char*>(setting.c_str()));
        execv(cargv[0], cargv.data());
        _exit(127);
    }
}

RunningBinary::~RunningBinary() {
    // A timeout of 0 polls once, then kills and reaps a child that is still running.
    if (pid_ > 0) wait(0);
}

RunResult RunningBinary::wait(int timeoutSeconds) {
    RunResult result;
    if (pid_ <= 0) return result;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
    int status = 0;
    for (;;) {
        pid_t done = waitpid(pid_, &status, WNOHANG);
        if (done == pid_) break;
        if (std::chrono::steady_clock::now() >= deadline) {
            kill(pid_, SIGKILL);
            waitpid(pid_, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // The child is reaped, so its pid must not be used again; a later wait returns the default
    // result with status -1.
    pid_ = -1;
    // A child killed at the deadline by SIGKILL, signal 9, gives 128 + 9 = 137.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    result.out = readFile(dir_.file("stdout"));
    result.err = readFile(dir_.file("stderr"));
    return result;
}

RunResult runRetraceBinary(const std::vector<std::string>& args, const std::vector<std::string>& environment) {
    return RunningBinary(args, environment).wait();
}

// A file that cannot be opened gives an empty string, not an error.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void writeFile(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

std::vector<std::string> readLines(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

}  // namespace retrace::test
