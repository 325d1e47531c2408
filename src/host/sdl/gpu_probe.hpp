// SPDX-License-Identifier: GPL-2.0-or-later
// Whether a GPU draws OpenGL here, found out without loading OpenGL into
// this process: a Mesa driver, once loaded, stays mapped (its LLVM alone is
// some 44 MB) and its threads stay idle, even after SDL drops the renderer.
//
// A machine without a GPU device node (/dev/dri/*, /dev/nvidia*) has none.
// Where one is, a copy of the program, run with GPU_PROBE_ARGUMENT, opens
// an OpenGL context on the same display and says what draws it; a software
// rasterizer (Mesa's llvmpipe, softpipe, swrast) counts as no GPU.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

namespace retrace {

// The hidden argument that makes the program answer the probe and exit.
constexpr std::string_view GPU_PROBE_ARGUMENT = "--probe-gpu";

// The probe's side: opens OpenGL in a hidden window and prints
// "gl-renderer: NAME" on stdout; 0 when it could, 1 when not.
int answerGpuProbe();

struct GpuFinding {
    bool gpu = false;
    std::string why;  // for --verbose: "no GPU device", "OpenGL is llvmpipe (LLVM 15.0.6, 256 bits)", ...
};

// Looks for a GPU; `probeProgram` is the program to run with
// GPU_PROBE_ARGUMENT (empty: a GPU device counts as a GPU).
GpuFinding findGpu(const std::string& probeProgram,
                   std::chrono::milliseconds timeout = std::chrono::milliseconds(3000));

// True for the renderer names of OpenGL drawn by the CPU.
bool isSoftwareRasterizer(std::string_view glRenderer);

}  // namespace retrace
