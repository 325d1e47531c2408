// SPDX-License-Identifier: GPL-2.0-or-later
#include "host/web/page_bridge.hpp"

#include <emscripten.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "machine/machine.hpp"
#include "picture/screen_frame.hpp"

// The page's side of each call is RetracePage in web/page.js.

EM_JS(char*, retrace_query_string, (), {
    const text = location.search || "";
    const size = lengthBytesUTF8(text) + 1;
    const out = _malloc(size);
    stringToUTF8(text, out, size);
    return out;
});

// handleSleep unwinds the C++ stack so that the browser can run, and rewinds it when wakeUp is
// called. The value given to wakeUp becomes the result here, which is why the call's own result
// must be returned.
EM_JS(double, retrace_wait_frame, (int soon),
      { return Asyncify.handleSleep(function(wakeUp) { RetracePage.waitFrame(soon, wakeUp); }); });

EM_JS(void, retrace_wait_event, (),
      { return Asyncify.handleSleep(function(wakeUp) { RetracePage.waitEvent(wakeUp); }); });

EM_JS(void, retrace_wake, (), { RetracePage.wake(); });

// The file's bytes as they are (a NUL, a byte that is not UTF-8), at most
// `most` of them, or the reason it cannot be had; *size is their count.
EM_JS(char*, retrace_fetch_bytes, (const char* path, int most, int* ok, int* size), {
    return Asyncify.handleSleep(function(wakeUp) {
        // The path is turned into a JavaScript string before the fetch begins, so the promise's
        // callback does not need the C++ pointer to it.
        RetracePage.fetchBytes(UTF8ToString(path)).then(function(result) {
            const bytes = result.bytes.subarray(0, most);
            // One byte more than needed, so that an empty result still asks for a block of
            // non-zero size. The extra byte is not set: callers must go by the size, not look for
            // a terminator.
            const out = _malloc(bytes.length + 1);
            HEAPU8.set(bytes, out);
            // The heap views are indexed by element, so a byte address is shifted right by 2 for
            // 32-bit values: address 4096 is HEAP32[1024].
            HEAP32[ok >> 2] = result.ok ? 1 : 0;
            HEAP32[size >> 2] = bytes.length;
            // Must come last: it resumes the C++ code, which reads ok and size straight away.
            wakeUp(out);
        });
    });
});

EM_JS(void, retrace_show_frame, (const void* rgba, double refresh, int x, int y, int w, int h),
      { RetracePage.showFrame(rgba, refresh, x, y, w, h); });

// The text whole, even past a NUL byte.
EM_JS(void, retrace_set_state, (int state, const char* text, int size),
      { RetracePage.setState(state, new TextDecoder().decode(HEAPU8.subarray(text, text + size))); });

EM_JS(int, retrace_picture_width, (), { return RetracePage.pictureWidth(); });
EM_JS(int, retrace_picture_height, (), { return RetracePage.pictureHeight(); });
EM_JS(void, retrace_show_picture, (const void* rgba, int width, int height, int x, int y, int w, int h),
      { RetracePage.showPicture(rgba, width, height, x, y, w, h); });
EM_JS(int, retrace_touch_controls, (), { return RetracePage.touchControls() ? 1 : 0; });

EM_JS(int, retrace_audio_listening, (), { return RetracePage.audioListening() ? 1 : 0; });

// HEAP16 counts in 16-bit samples, so the byte address is halved: address 4096 with count 100
// gives elements 2048 to 2147. The subarray is a view of the program's memory, not a copy, so its
// contents change if the buffer is written again.
EM_JS(void, retrace_post_audio, (const void* samples, int count, double first, double originMs),
      { RetracePage.postAudio(HEAP16.subarray(samples >> 1, (samples >> 1) + count), first, originMs); });

EM_JS(void, retrace_clear_audio, (), { RetracePage.clearAudio(); });

EM_JS(void, retrace_audio_gesture, (), { RetracePage.audioGesture(); });

EM_JS(void, retrace_toggle_fullscreen, (), { RetracePage.toggleFullscreen(); });

EM_JS(int, retrace_set_volume, (int volume), { return RetracePage.setVolume(volume) ? 1 : 0; });

EM_JS(void, retrace_show_key_help, (const char* text), { RetracePage.showKeyHelp(UTF8ToString(text)); });

EM_JS(void, retrace_show_notes, (const char* message, int messageOpacity, const char* help, int helpOpacity),
      { RetracePage.showNotes(UTF8ToString(message), messageOpacity, UTF8ToString(help), helpOpacity); });

// The text is copied into a malloc block with its terminating NUL; the C++ caller owns the block
// and must free it.
EM_JS(char*, retrace_stored_settings, (), {
    const text = RetracePage.storedSettings();
    const size = lengthBytesUTF8(text) + 1;
    const out = _malloc(size);
    stringToUTF8(text, out, size);
    return out;
});

EM_JS(int, retrace_kept_high_score, (), { return RetracePage.keptHighScore(); });

EM_JS(void, retrace_keep_high_score, (int score), { RetracePage.keepHighScore(score); });
// Nothing (0) when none is kept; *size is the count of its bytes.
EM_JS(char*, retrace_stored_state, (const char* name, int* size), {
    const bytes = RetracePage.storedState(UTF8ToString(name));
    if (!bytes) return 0;
    const out = _malloc(bytes.length + 1);
    HEAPU8.set(bytes, out);
    HEAP32[size >> 2] = bytes.length;
    return out;
});

// The page gets a view of the caller's bytes, not a copy; the length travels separately, so NUL
// bytes inside the state are kept.
EM_JS(int, retrace_keep_state, (const char* name, const void* bytes, int size),
      { return RetracePage.keepState(UTF8ToString(name), HEAPU8.subarray(bytes, bytes + size)) ? 1 : 0; });

EM_JS(void, retrace_show_best, (int score), { RetracePage.showBest(score); });

namespace retrace::page {

std::string queryString() {
    char* text = retrace_query_string();
    std::string out(text);
    std::free(text);
    return out;
}

double now() { return emscripten_get_now(); }

double waitFrame(bool soon) { return retrace_wait_frame(soon ? 1 : 0); }

void waitEvent() { retrace_wait_event(); }

void wake() { retrace_wake(); }

// The same block carries either the file or the reason for the failure, and ok decides which it
// is. The limit `most` cuts both, so a small limit also shortens the error text. The limit is
// capped at INT32_MAX because it crosses to JavaScript as an int.
std::optional<std::string> fetchFile(const std::string& path, std::size_t most, std::string* error) {
    int ok = 0;
    int size = 0;
    char* bytes = retrace_fetch_bytes(path.c_str(), int(std::min<std::size_t>(most, INT32_MAX)), &ok, &size);
    std::string out(bytes, std::size_t(size));
    std::free(bytes);
    if (ok) return out;
    if (error) *error = out;
    return std::nullopt;
}

void showFrame(const std::uint32_t* rgba, std::int64_t refresh, const DirtyRect& dirty) {
    // An empty rectangle is sent as all zeros: a cleared one has x0 = 320 and x1 = 0, and would
    // otherwise give a width of −320. The call is still made, so the page learns the refresh
    // number.
    if (dirty.empty()) retrace_show_frame(rgba, double(refresh), 0, 0, 0, 0);
    else retrace_show_frame(rgba, double(refresh), dirty.x0, dirty.y0, dirty.x1 - dirty.x0, dirty.y1 - dirty.y0);
}

void setState(PageState state, const std::string& text) {
    retrace_set_state(int(state), text.data(), int(std::min<std::size_t>(text.size(), INT32_MAX)));
}

void pictureSize(int* width, int* height) {
    *width = retrace_picture_width();
    *height = retrace_picture_height();
}

void showPicture(const std::uint32_t* rgba, int width, int height, int x, int y, int w, int h) {
    retrace_show_picture(rgba, width, height, x, y, w, h);
}

bool touchControls() { return retrace_touch_controls() != 0; }

bool audioListening() { return retrace_audio_listening() != 0; }

// The sample number crosses as a double, which holds whole numbers exactly up to 2^53.
void postAudio(const std::int16_t* samples, std::size_t count, std::int64_t first, double originMs) {
    retrace_post_audio(samples, int(count), double(first), originMs);
}

void clearAudio() { retrace_clear_audio(); }

void audioGesture() { retrace_audio_gesture(); }

void toggleFullscreen() { retrace_toggle_fullscreen(); }

bool setVolume(int volume) { return retrace_set_volume(volume) != 0; }

void showKeyHelp(const std::string& text) { retrace_show_key_help(text.c_str()); }

// Both texts cross as C strings, so each ends at its first NUL byte.
void showNotes(const std::string& message, int messageOpacity, const std::string& help, int helpOpacity) {
    retrace_show_notes(message.c_str(), messageOpacity, help.c_str(), helpOpacity);
}

std::string storedSettings() {
    char* text = retrace_stored_settings();
    std::string out(text);
    std::free(text);
    return out;
}

std::int32_t keptHighScore() { return retrace_kept_high_score(); }

void keepHighScore(std::int32_t score) { retrace_keep_high_score(score); }

// A null pointer means nothing is kept; a kept state of zero bytes still has a block, and comes
// back as an empty string instead of nullopt. The block is freed here once copied.
std::optional<std::string> storedState(const std::string& name) {
    int size = 0;
    char* bytes = retrace_stored_state(name.c_str(), &size);
    if (!bytes) return std::nullopt;
    std::string out(bytes, std::size_t(size));
    std::free(bytes);
    return out;
}

bool keepState(const std::string& name, const std::string& bytes) {
    // The size crosses as an int. A larger state is refused whole, since 2147483648 bytes would
    // turn into a negative count.
    if (bytes.size() > std::size_t(INT32_MAX)) return false;
    return retrace_keep_state(name.c_str(), bytes.data(), int(bytes.size())) != 0;
}

void showBest(std::int32_t score) { retrace_show_best(score); }

}  // namespace retrace::page
