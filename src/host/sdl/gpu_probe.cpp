// SPDX-License-Identifier: GPL-2.0-or-later
#include "host/sdl/gpu_probe.hpp"

#include <SDL.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

// Looks for a GPU in two steps: findGpu checks for device nodes, then runProbe starts the given
// program as a child and reads one line from its stdout through a pipe. answerGpuProbe is the
// child's half. Both halves rely on the ANSWER prefix and a closing newline, so they must change
// together. An empty answer, whatever the cause, ends as no GPU.
extern char** environ;

namespace retrace {

namespace {

constexpr std::string_view ANSWER = "gl-renderer: ";

// A device node through which a GPU could draw. Only their names are looked at.
bool gpuDeviceExists() {
    std::error_code ec;
    // With the error code passed, a missing directory gives an empty loop instead of an exception.
    for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", ec)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("renderD", 0) == 0 || name.rfind("card", 0) == 0) return true;
    }
    for (const auto& entry : std::filesystem::directory_iterator("/dev", ec)) {
        const std::string name = entry.path().filename().string();
        // A digit must follow the prefix: "nvidia0" counts, "nvidiactl" does not.
        if (name.size() > 6 && name.rfind("nvidia", 0) == 0 && name[6] >= '0' && name[6] <= '9') return true;
    }
    return false;
}

// Runs the probe and returns its answer; empty when it gave none in time.
std::string runProbe(const std::string& program, std::chrono::milliseconds timeout) {
    int out[2];
    // Close-on-exec keeps the pipe's own descriptors out of the child; the copy made onto
    // descriptor 1 does not inherit the flag and survives.
    if (pipe2(out, O_CLOEXEC) != 0) return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // The probe opens its window on the display this process uses.
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        if (std::string_view(*e).rfind("SDL_VIDEODRIVER=", 0) != 0) env.emplace_back(*e);
    if (const char* driver = SDL_GetCurrentVideoDriver()) env.push_back(std::string("SDL_VIDEODRIVER=") + driver);
    // These pointers lead into the strings of env, which must not change until the spawn is done.
    std::vector<char*> envp;
    envp.reserve(env.size() + 1);
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string argument(GPU_PROBE_ARGUMENT);
    char* argv[] = {const_cast<char*>("retrace"), argument.data(), nullptr};
    pid_t pid = -1;
    const bool spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data()) == 0;
    posix_spawn_file_actions_destroy(&actions);
    // While this process held the write end, a child that died silently would never show as end of
    // file, and the loop would wait out the timeout.
    close(out[1]);
    std::string said;
    if (spawned) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        char buffer[256];
        while (said.find('\n') == std::string::npos) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            pollfd p{out[0], POLLIN, 0};
            // The time left is worked out anew each round, so output arriving in pieces cannot
            // stretch the timeout.
            if (left.count() <= 0 || poll(&p, 1, int(left.count())) <= 0) break;
            const ssize_t n = read(out[0], buffer, sizeof buffer);
            if (n <= 0) break;
            said.append(buffer, std::size_t(n));
        }
        kill(pid, SIGKILL);  // done with it, answered or not
        // Reaps the child, so that no zombie stays behind.
        waitpid(pid, nullptr, 0);
    }
    close(out[0]);
    // "gl-renderer: llvmpipe" and a newline give at 0 and end 21, so 8 characters are taken from
    // position 13. Without the prefix both searches give npos.
    const std::size_t at = said.find(ANSWER), end = said.find('\n', at);
    if (at == std::string::npos || end == std::string::npos) return {};
    return said.substr(at + ANSWER.size(), end - at - ANSWER.size());
}

}  // namespace

bool isSoftwareRasterizer(std::string_view glRenderer) {
    // Matched anywhere in the name, since versions and other details may surround it.
    for (std::string_view software : {"llvmpipe", "softpipe", "swrast", "Software Rasterizer"})
        if (glRenderer.find(software) != std::string_view::npos) return true;
    return false;
}

int answerGpuProbe() {
    if (SDL_Init(SDL_INIT_VIDEO) != 0) return 1;
    int status = 1;
    SDL_Window* window = SDL_CreateWindow("", 0, 0, 1, 1, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    SDL_GLContext context = window ? SDL_GL_CreateContext(window) : nullptr;
    using GetString = const unsigned char* (*)(unsigned);
    // Looked up only with a context, which SDL has made current on creating it; glGetString needs
    // one.
    auto getString = context ? reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString")) : nullptr;
    constexpr unsigned GL_RENDERER_NAME = 0x1F01;  // GL_RENDERER
    if (const unsigned char* name = getString ? getString(GL_RENDERER_NAME) : nullptr) {
        std::printf("%s%s\n", std::string(ANSWER).c_str(), reinterpret_cast<const char*>(name));
        // Stdout is buffered when it is a pipe; flushing here lets the parent read the answer
        // without waiting for the teardown below.
        std::fflush(stdout);
        status = 0;
    }
    if (context) SDL_GL_DeleteContext(context);
    if (window) SDL_DestroyWindow(window);
    SDL_Quit();
    return status;
}

GpuFinding findGpu(const std::string& probeProgram, std::chrono::milliseconds timeout) {
    if (!gpuDeviceExists()) return {false, "no GPU device"};
    if (probeProgram.empty()) return {true, "a GPU device"};
    const std::string renderer = runProbe(probeProgram, timeout);
    // A failed spawn and a timeout also end here, not only a failed context.
    if (renderer.empty()) return {false, "OpenGL did not start"};
    return {!isSoftwareRasterizer(renderer), "OpenGL is " + renderer};
}

}  // namespace retrace
