// SPDX-License-Identifier: GPL-2.0-or-later
// The BIOS keyboard: the shift-state byte and the buffer of typed keys.
//
// A typed key is held as the BIOS holds it, a 16-bit word of scan code and
// character code. The buffer has room for 15 keys, as on the reference PC;
// a key typed into a full buffer is dropped.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace retrace {

// Bits of the shift-state byte.
constexpr std::uint8_t SHIFT_BIT_RIGHT = 1;
constexpr std::uint8_t SHIFT_BIT_LEFT = 2;
constexpr std::uint8_t SHIFT_BIT_CTRL = 4;
constexpr std::uint8_t SHIFT_BIT_ALT = 8;

struct KeyCode {
    std::uint8_t character = 0;  // 0 for an extended key
    std::uint8_t scan = 0;

    bool operator==(const KeyCode&) const = default;

    // The key text the game reads: one character, or code 0 followed by the
    // scan code for an extended key.
    std::string text() const;
};

// The keys an input script or a host can type, by name ("esc", "f1", "up")
// or as one printable character ("a", "="). Returns nothing for an unknown name.
std::optional<KeyCode> keyCodeByName(std::string_view name);
// The script name of a key: its character when printable (not a space),
// else its name; empty when the key has none.
std::string keyName(KeyCode key);

constexpr KeyCode KEYCODE_ESCAPE{27, 1};

class Keyboard {
public:
    static constexpr int CAPACITY = 15;

    // What the keyboard holds: the shift state and the waiting keys.
    struct State {
        std::uint8_t shift = 0;
        std::array<KeyCode, CAPACITY> ring{};
        std::uint8_t head = 0;
        std::uint8_t count = 0;
        bool operator==(const State&) const = default;
    };
    State state() const { return {shift_, ring_, std::uint8_t(head_), std::uint8_t(count_)}; }
    // Puts the keyboard back as it was; the observers below are not told.
    void restore(const State& state);

    std::uint8_t shiftState() const { return shift_; }
    void setShiftState(std::uint8_t byte);

    // Puts a key into the buffer; false when the buffer was full and the key dropped.
    bool type(KeyCode key);
    // Takes the oldest key; nothing when the buffer is empty.
    std::optional<KeyCode> take();
    int waiting() const { return count_; }
    void clear();

    // Observers of what reaches the keyboard (the recorder listens here).
    std::function<void(std::uint8_t)> onShiftState;
    std::function<void(KeyCode)> onType;

private:
    std::uint8_t shift_ = 0;
    std::array<KeyCode, CAPACITY> ring_{};
    int head_ = 0;
    int count_ = 0;
};

}  // namespace retrace
