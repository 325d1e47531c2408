// SPDX-License-Identifier: GPL-2.0-or-later
#include "capture/capture_folder.hpp"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <system_error>
#include <vector>

#include "capture/atomic_write.hpp"
#include "cli/user_folders.hpp"

// Picks the folder for a new capture, names the file by local time and creates it. With no chosen
// folder the default is looked up afresh for each name, which runs xdg-user-dir again. newFile
// only proposes a name and reserves nothing, so createNewFile and writeNewFile ask it again when
// the name is taken before they create the file. homeRelative stands apart and only shortens a
// path for reading.
extern char** environ;

namespace retrace {

namespace {

namespace fs = std::filesystem;

// What `xdg-user-dir PICTURES` prints (its first line); empty when it is
// not installed or fails. It is a small shell script that reads the user's
// user-dirs.dirs; its errors go nowhere.
std::string xdgUserDirPictures() {
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The copy on standard output loses close-on-exec, so it is the one pipe end the program
    // keeps.
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    char program[] = "xdg-user-dir";
    char which[] = "PICTURES";
    char* argv[] = {program, which, nullptr};
    pid_t pid = -1;
    const int spawned = posix_spawnp(&pid, program, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    std::string text;
    if (spawned == 0) {
        char chunk[512];
        pollfd p{out[0], POLLIN, 0};
        // A second at most: a broken script must not hold the screenshot up for long.
        while (text.size() < 8192 && ::poll(&p, 1, 1000) > 0) {
            const ssize_t n = ::read(out[0], chunk, sizeof chunk);
            // Zero is end of file, which comes only when no process holds the write end; the
            // parent's copy is closed before the loop for that reason.
            if (n <= 0) break;
            text.append(chunk, std::size_t(n));
        }
    }
    ::close(out[0]);
    if (spawned != 0) return {};
    int status = 0;
    // 0 means the child still runs, for example after a poll timeout. It is killed and then waited
    // for, so that no zombie stays, and what it printed is dropped.
    if (::waitpid(pid, &status, WNOHANG) == 0) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        return {};
    }
    // A missing program can also show up here, as exit status 127, when the spawn itself reported
    // success.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return {};
    return text.substr(0, text.find('\n'));
}

}  // namespace

std::optional<fs::path> defaultCaptureFolder() {
    const std::optional<fs::path> home = homeFolder();
    fs::path pictures = xdgUserDirPictures();
    if (pictures.empty()) {
        const char* set = std::getenv("XDG_PICTURES_DIR");
        // A relative or empty value is passed over, which leads to the home folder's Pictures
        // below.
        if (set && *set == '/') pictures = set;
    }
    // xdg-user-dir answers the home folder itself when no pictures folder is set.
    if (!pictures.is_absolute() || (home && pictures.lexically_normal() == home->lexically_normal())) pictures.clear();
    if (pictures.empty()) {
        if (!home) return std::nullopt;
        pictures = *home / "Pictures";
    }
    return pictures / "retrace";
}

OrFailure<fs::path> CaptureFolder::newFile(std::string_view extension) {
    std::optional<fs::path> folder;
    if (chosen_) folder = fs::path(*chosen_);
    else folder = defaultCaptureFolder();
    if (!folder) return Failure{"no home folder to put it in; choose a folder with capture-dir"};
    std::error_code ec;
    fs::create_directories(*folder, ec);
    // is_directory runs only when the folder was made or found without error; a plain false from
    // it gives "not a folder" with error 0.
    if (ec || !fs::is_directory(*folder, ec))
        return Failure{folder->string() + ": " + (ec ? ec.message() : std::string("not a folder")), ec.value()};
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    const std::string base = std::string("retrace-") + stamp;
    const std::string ext = "." + std::string(extension);
    fs::path name = *folder / (base + ext);
    // The plain name is tried first, then -2 up to -999. That last name is returned unchecked, so
    // callers must still create without replacing.
    for (int n = 2; fs::exists(name, ec) && n < 1000; ++n) {
        std::string numbered = base;
        numbered += "-" + std::to_string(n);
        numbered += ext;
        name = *folder / numbered;
    }
    return fs::absolute(name, ec);
}

namespace {

// Names are tried until one is not taken by the time it is written: two
// runs choosing in the same second both choose the same name first.
constexpr int NAME_TRIES = 100;

}  // namespace

OrFailure<OutputFile> CaptureFolder::createNewFile(std::string_view extension) {
    for (int tries = 0;; ++tries) {
        OrFailure<fs::path> name = newFile(extension);
        if (!name) return name.failure();
        OutputFile file = OutputFile::createNew(name->lexically_normal().string());
        // Only EEXIST is worth another round, as newFile then sees the taken name and moves on.
        // tries runs from 0 to 100, so the 101st failure is returned.
        if (file.isOpen() || file.error() != EEXIST || tries == NAME_TRIES)
            return file.isOpen() ? OrFailure<OutputFile>(std::move(file))
                                 : Failure{file.path() + ": " + file.problem(), file.error()};
    }
}

OrFailure<fs::path> CaptureFolder::writeNewFile(std::string_view extension, std::string_view bytes) {
    AtomicWriteOptions options;
    // A taken name must come back as EEXIST, which the loop below retries, and not be overwritten.
    options.replace = false;
    for (int tries = 0;; ++tries) {
        OrFailure<fs::path> name = newFile(extension);
        if (!name) return name;
        const std::optional<Failure> failure = writeFileAtomically(name->string(), bytes, options);
        if (!failure) return name;
        if (failure->error != EEXIST || tries == NAME_TRIES) return *failure;
    }
}

std::string homeRelative(const fs::path& path) {
    std::string text = path.string();
    const std::optional<fs::path> home = homeFolder();
    if (!home) return text;
    std::string prefix = home->string();
    while (prefix.size() > 1 && prefix.back() == '/') prefix.pop_back();
    // The slash after the prefix keeps /home/me2/a whole when home is /home/me, while /home/me/a
    // becomes ~/a. Home itself, and any path when home is /, stay as they are.
    if (prefix.size() > 1 && text.size() > prefix.size() && text.compare(0, prefix.size(), prefix) == 0 &&
        text[prefix.size()] == '/')
        return "~" + text.substr(prefix.size());
    return text;
}

}  // namespace retrace
