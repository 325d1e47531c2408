// SPDX-License-Identifier: GPL-2.0-or-later
// A native stand-in for the part of <emscripten/html5.h> the page's host
// uses (see ../emscripten.h): the same names, types and fields.
#pragma once

// Declares keyboard, focus and visibility events as plain structs, the callback types that receive
// them, and the calls that register those callbacks. A registration takes a user pointer, which
// comes back as the callback's last argument, and a flag for the capture phase. There are no
// function bodies, so code using it can be compiled but not linked from this header alone.
#define EM_BOOL int
#define EM_UTF8 char
#define EMSCRIPTEN_RESULT int
#define EMSCRIPTEN_RESULT_SUCCESS 0
// A marker address, not a string: pass it on as a target, but do not read through it.
#define EMSCRIPTEN_EVENT_TARGET_WINDOW ((const char*)2)

extern "C" {

struct EmscriptenKeyboardEvent {
    double timestamp;
    unsigned long location;
    EM_BOOL ctrlKey, shiftKey, altKey, metaKey, repeat;
    unsigned long charCode, keyCode, which;
    EM_UTF8 key[32], code[32], charValue[32], locale[32];
};
struct EmscriptenFocusEvent {
    EM_UTF8 nodeName[128], id[128];
};
struct EmscriptenVisibilityChangeEvent {
    EM_BOOL hidden;
    int visibilityState;
};

typedef EM_BOOL (*em_key_callback_func)(int, const EmscriptenKeyboardEvent*, void*);
typedef EM_BOOL (*em_focus_callback_func)(int, const EmscriptenFocusEvent*, void*);
typedef EM_BOOL (*em_visibilitychange_callback_func)(int, const EmscriptenVisibilityChangeEvent*, void*);

EMSCRIPTEN_RESULT emscripten_set_keydown_callback(const char*, void*, EM_BOOL, em_key_callback_func);
EMSCRIPTEN_RESULT emscripten_set_keyup_callback(const char*, void*, EM_BOOL, em_key_callback_func);
EMSCRIPTEN_RESULT emscripten_set_blur_callback(const char*, void*, EM_BOOL, em_focus_callback_func);
EMSCRIPTEN_RESULT emscripten_set_focus_callback(const char*, void*, EM_BOOL, em_focus_callback_func);
EMSCRIPTEN_RESULT emscripten_set_visibilitychange_callback(void*, EM_BOOL, em_visibilitychange_callback_func);
EMSCRIPTEN_RESULT emscripten_get_visibility_status(EmscriptenVisibilityChangeEvent*);
}
