// SPDX-License-Identifier: GPL-2.0-or-later
#include "support/app_run.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace retrace::test {

// Starts the retrace binary in a child process, collects its exit status and output, and helps
// tests with scratch folders, files and forked workers. A launch goes through fork and execv, with
// stdout and stderr sent to files in a directory owned by the running object. running() polls and
// reaps the child, storing its status once; wait() and the destructor build on it, and wait() then
// reads the output files back. The worker helper uses two pipes as a starting gate.
TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "retrace-app-XXXXXX").string();
    // mkdtemp replaces the X's in place, so afterwards the string holds the real directory name.
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

RunningBinary::RunningBinary(const Launch& launch) {
    // Everything the child needs is made before the fork: it only calls
    // what is safe between fork and exec.
    const std::string out = dir_.file("stdout"), err = dir_.file("stderr");
    std::vector<std::string> argv{RETRACE_BINARY};
    argv.insert(argv.end(), launch.args.begin(), launch.args.end());
    std::vector<char*> cargv;
    // These pointers refer into argv's strings, so argv must stay unchanged until execv.
    for (auto& a : argv) cargv.push_back(a.data());
    cargv.push_back(nullptr);
    // putenv needs writable text and keeps the pointer itself, so this copy has to live until
    // execv.
    std::vector<std::string> environment = launch.environment;
    int pipeFds[2] = {-1, -1};
    // Close-on-exec drops the child's original ends; the dup2 copy on descriptor 1 lacks that flag
    // and survives.
    if (launch.stdoutToPipe && pipe2(pipeFds, O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");
    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        if (!launch.folder.empty() && chdir(launch.folder.c_str()) != 0) _exit(126);
        // Removal comes before setting, so a name in both lists ends up set.
        for (const auto& name : launch.unset) unsetenv(name.c_str());
        for (auto& setting : environment) putenv(setting.data());
        if (launch.fileSizeLimit >= 0) {
            // SIGXFSZ is left as it is: the program must handle it itself.
            const rlimit limit{rlim_t(launch.fileSizeLimit), rlim_t(launch.fileSizeLimit)};
            setrlimit(RLIMIT_FSIZE, &limit);
        }
        const int in = open("/dev/null", O_RDONLY);
        const int o = launch.stdoutToPipe ? pipeFds[1] : open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (in < 0 || o < 0 || e < 0) _exit(126);
        dup2(in, 0);
        dup2(o, 1);
        dup2(e, 2);
        execv(cargv[0], cargv.data());
        _exit(127);
    }
    if (launch.stdoutToPipe) {
        // While the parent held a write end, reading the pipe would never reach end of file.
        close(pipeFds[1]);
        pipe_ = pipeFds[0];
    }
}

namespace {

Launch launchOf(const std::vector<std::string>& args, const std::vector<std::string>& environment) {
    Launch launch;
    launch.args = args;
    launch.environment = environment;
    return launch;
}

}  // namespace

RunningBinary::RunningBinary(const std::vector<std::string>& args, const std::vector<std::string>& environment)
    : RunningBinary(launchOf(args, environment)) {}

// The program is dead before dir_, destroyed after this body, removes the files it writes to.
RunningBinary::~RunningBinary() {
    if (running()) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    closePipe();
}

bool RunningBinary::running() {
    // A reaped child must not be polled again: waitpid would return -1, which the test below takes
    // for still running.
    if (status_ >= 0 || pid_ <= 0) return false;
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) != pid_) return true;
    // A normal exit 3 gives 3; death by SIGKILL (9) gives 137.
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return false;
}

RunResult RunningBinary::wait(int timeoutSeconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
    while (running()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            kill(pid_, SIGKILL);
            int status = 0;
            waitpid(pid_, &status, 0);
            status_ = 128 + SIGKILL;
            ADD_FAILURE() << "retrace did not end within " << timeoutSeconds << " s and was killed";
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // With stdout on a pipe no stdout file exists, so out is empty and the caller reads the pipe
    // itself.
    return {status_, out(), err()};
}

std::string RunningBinary::out() const { return readFile(dir_.file("stdout")); }

std::string RunningBinary::err() const { return readFile(dir_.file("stderr")); }

void RunningBinary::closePipe() {
    if (pipe_ >= 0) close(pipe_);
    // The reset makes a second call harmless, as when the destructor follows a test's own
    // closePipe.
    pipe_ = -1;
}

RunResult runRetraceBinary(const Launch& launch, int timeoutSeconds) {
    return RunningBinary(launch).wait(timeoutSeconds);
}

RunResult runRetraceBinary(const std::vector<std::string>& args, const std::vector<std::string>& environment) {
    return RunningBinary(args, environment).wait();
}

std::vector<int> inProcessesAtOnce(int count,
                                   const std::function<int(int index, const std::function<void()>& start)>& body) {
    // Every child says it is ready on one pipe and waits on another, whose
    // end the test closes once all are ready: their reads return together.
    int ready[2], go[2];
    if (pipe2(ready, O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");
    if (pipe2(go, O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");
    std::vector<pid_t> children;
    for (int i = 0; i < count; ++i) {
        const pid_t pid = fork();
        if (pid < 0) throw std::runtime_error("fork failed");
        if (pid == 0) {
            close(ready[0]);
            // A child keeping this write end would hold the gate shut for itself and the others.
            close(go[1]);
            const std::function<void()> start = [&] {
                char byte = 1;
                if (write(ready[1], &byte, 1) != 1) _exit(125);
                close(ready[1]);
                // No byte is ever sent: read returns 0 when the last write end closes, and only an
                // interrupted call is retried.
                while (read(go[0], &byte, 1) < 0 && errno == EINTR) {}
            };
            _exit(body(i, start));
        }
        children.push_back(pid);
    }
    // The parent's copy must go, or the loop below would hang when a child ends without calling
    // start.
    close(ready[1]);
    close(go[0]);
    // All are ready: each has written its byte, or ended without (and so closed its end).
    char byte;
    // With three children, one ending early, this reads two bytes, then stops at end of file once
    // the others have closed their ends.
    for (int i = 0; i < count && read(ready[0], &byte, 1) == 1;) ++i;
    close(go[1]);
    close(ready[0]);
    std::vector<int> statuses;
    // Waiting in fork order makes statuses[i] belong to body(i), whichever child ends first.
    for (pid_t pid : children) {
        int status = 0;
        waitpid(pid, &status, 0);
        statuses.push_back(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
    }
    return statuses;
}

// A file that cannot be opened reads as an empty string, not an error.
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
    // A final newline adds no empty line, and an unterminated last line still counts: "a\nb" and
    // "a\nb\n" both give two.
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

}  // namespace retrace::test
