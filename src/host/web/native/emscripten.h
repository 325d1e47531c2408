// SPDX-License-Identifier: GPL-2.0-or-later
// A native stand-in for the part of <emscripten.h> the page's host uses, so
// that its files also compile outside Emscripten (for the compiler's
// warnings and clang-tidy). Nothing built with it is ever linked or run.
#pragma once

// A function whose body is JavaScript: here only its declaration.
#define EM_JS(ret, name, params, ...) extern "C" ret name params
#define EMSCRIPTEN_KEEPALIVE __attribute__((used))

extern "C" double emscripten_get_now(void);
