// SPDX-License-Identifier: GPL-2.0-or-later
// Time from start to the window being shown: starts retrace (--scale 2,
// playing itself, dummy audio) RUNS times on a private Xvfb and measures
// from the fork to the server's MapNotify of its window. Prints the median,
// the fastest and the slowest.
//
//   window_start_time RETRACE_BINARY [RUNS]
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/proof_x11.hpp"

int main(int argc, char** argv) {
    using namespace retrace::test;
    if (argc < 2) {
        std::fprintf(stderr, "usage: window_start_time RETRACE_BINARY [RUNS]\n");
        return 2;
    }
    std::string binary = argv[1];
    int runs = argc > 2 ? std::atoi(argv[2]) : 10;
    auto server = PrivateXServer::start("1280x1024x24");
    if (!server) {
        std::fprintf(stderr, "window_start_time: Xvfb cannot be started\n");
        return 2;
    }
    X11Connection x(server->number());
    x.watchRootWindows();
    std::vector<double> ms;
    for (int i = 0; i < runs; ++i) {
        auto start = std::chrono::steady_clock::now();
        pid_t pid = fork();
        if (pid == 0) {
            setenv("DISPLAY", server->display().c_str(), 1);
            setenv("SDL_AUDIODRIVER", "dummy", 1);
            int null = open("/dev/null", O_WRONLY);
            dup2(null, 1);
            dup2(null, 2);
            execl(binary.c_str(), binary.c_str(), "--scale", "2", "--autoplay", "--no-focus-pause",
                  static_cast<char*>(nullptr));
            _exit(127);
        }
        auto window = x.waitForMap(std::chrono::milliseconds(10'000));
        auto shown = std::chrono::steady_clock::now();
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
        if (!window) {
            std::fprintf(stderr, "window_start_time: no window was shown\n");
            return 1;
        }
        ms.push_back(std::chrono::duration<double, std::milli>(shown - start).count());
        // The windows of the last run are gone before the next begins.
        while (x.waitForMap(std::chrono::milliseconds(200))) {}
    }
    std::sort(ms.begin(), ms.end());
    std::printf(
        "window_start: %.1f ms from start to the window shown (median of %d; fastest %.1f, slowest %.1f; %s "
        "--scale 2 on Xvfb)\n",
        ms[ms.size() / 2], runs, ms.front(), ms.back(), binary.c_str());
    return 0;
}
