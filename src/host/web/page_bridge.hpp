// SPDX-License-Identifier: GPL-2.0-or-later
// The page around the game: everything the web host asks of the browser
// goes through here, to the script of the page (web/page.js). Only this
// file's .cpp knows JavaScript.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace retrace {

struct DirtyRect;

// What the page shows over the picture.
enum class PageState {
    Loading,  // fetching the input script
    Running,
    Paused,   // P, the Pause button, the first Escape, or the page lost the focus: the port's text
    Ended,    // Escape ended the program: a key or a click starts it again (the text: the best score)
    Stopped,  // stop=N: the last picture is held
    Fatal,    // the game's fatal error: its message, until a key
    Failed,   // the page cannot start (a bad parameter or script): the reason
};

namespace page {

// The page's query string ("?seed=1&stop=100"), as the address bar has it.
std::string queryString();
// Milliseconds on the page's clock (performance.now()).
double now();

// Hands the thread back to the browser until its next animation frame
// (`soon` false) or until it has handled what is waiting (`soon` true);
// returns the time of that frame (or the time then).
double waitFrame(bool soon);
// Hands the thread back to the browser until wake() is called.
void waitEvent();
// Ends a waitEvent once the browser's current event has been handled.
void wake();

// The bytes of the file at `path` on the page's own origin, as they are
// and at most `most` of them; nothing and the reason in *error when it
// cannot be had.
std::optional<std::string> fetchFile(const std::string& path, std::size_t most, std::string* error);

// Puts the SCREEN_BYTES RGBA words of the picture of `refresh` on the
// game's canvas; only the part in `dirty` changed since the last time.
void showFrame(const std::uint32_t* rgba, std::int64_t refresh, const DirtyRect& dirty);
void setState(PageState state, const std::string& text = {});

// The size in the display's own pixels the picture is shown at (0 x 0: not
// shown), and the part `x, y, w, h` of the picture (width x height pixels of
// RGBA bytes, drawn by the window's scaling rule) put on the page.
void pictureSize(int* width, int* height);
void showPicture(const std::uint32_t* rgba, int width, int height, int x, int y, int w, int h);

// Whether the page shows its touch controls (a touch screen, unless the
// player hid them): the port's texts then say what to tap.
bool touchControls();

// The sound: whether the page plays what it is given now (its audio
// context runs, the sound is not muted), the chip's next samples (at
// OPL_SAMPLE_RATE; `first` is the index of samples[0] since machine time 0,
// heard at originMs + first / rate on the page's clock), and a cut to
// silence (a pause). audioGesture() is called in every key and click event
// of the user, where browsers let a page start its sound.
bool audioListening();
void postAudio(const std::int16_t* samples, std::size_t count, std::int64_t first, double originMs);
void clearAudio();
void audioGesture();

// The sound's level, 0..100 percent; false when the page plays no sound.
bool setVolume(int volume);

void toggleFullscreen();

// The port's key help in force (the bar under the picture), and what the
// port says now: a message and the key help while they show, each with
// its opacity (0..255) as it fades.
void showKeyHelp(const std::string& text);
void showNotes(const std::string& message, int messageOpacity, const std::string& help, int helpOpacity);

// The page's settings the browser keeps (PAGE_SETTINGS_ITEM, the lines of a
// settings file); empty when it keeps none.
std::string storedSettings();

// The high score kept by the browser (0 when none), and a new one to keep.
std::int32_t keptHighScore();
void keepHighScore(std::int32_t score);
// The state NAME (NAME.state of the states folder) as the browser keeps
// it: its bytes (nothing when none is kept), and its new bytes to keep
// (false when the browser refuses: its storage is full or not allowed).
std::optional<std::string> storedState(const std::string& name);
bool keepState(const std::string& name, const std::string& bytes);

// Shows the kept best score on the page, beside the game (never in its screen).
void showBest(std::int32_t score);

}  // namespace page
}  // namespace retrace
