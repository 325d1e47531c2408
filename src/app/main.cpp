// SPDX-License-Identifier: GPL-2.0-or-later
#include <string>
#include <string_view>
#include <vector>

#include "app/run.hpp"
#include "host/sdl/gpu_probe.hpp"

int main(int argc, char** argv) {
    // The window asks a copy of the program whether a GPU draws OpenGL here.
    if (argc == 2 && argv[1] == retrace::GPU_PROBE_ARGUMENT) return retrace::answerGpuProbe();
    std::vector<std::string> args(argv + 1, argv + argc);
    return retrace::runCommandLine(args);
}
