// SPDX-License-Identifier: GPL-2.0-or-later
#include "machine/keyboard.hpp"

#include <cctype>

namespace retrace {

namespace {

// Translates between key names and BIOS key codes, and runs the ring buffer of typed keys. Both
// name lookups search one table, and single printable characters are handled outside it. Typed
// keys go in behind the waiting ones and come out at head_, oldest first; observers are told only
// after the new value is stored.
struct NamedKey {
    std::string_view name;
    KeyCode code;
};

// BIOS key codes: ordinary keys carry their character; extended keys carry
// character 0 and the scan code that the game sees after it.
constexpr NamedKey NAMED_KEYS[] = {
    {"esc", {27, 0x01}}, {"enter", {13, 0x1C}}, {"backspace", {8, 0x0E}}, {"tab", {9, 0x0F}},   {"space", {32, 0x39}},
    {"up", {0, 0x48}},   {"down", {0, 0x50}},   {"left", {0, 0x4B}},      {"right", {0, 0x4D}}, {"home", {0, 0x47}},
    {"end", {0, 0x4F}},  {"pgup", {0, 0x49}},   {"pgdn", {0, 0x51}},      {"ins", {0, 0x52}},   {"del", {0, 0x53}},
    {"f1", {0, 0x3B}},   {"f2", {0, 0x3C}},     {"f3", {0, 0x3D}},        {"f4", {0, 0x3E}},    {"f5", {0, 0x3F}},
    {"f6", {0, 0x40}},   {"f7", {0, 0x41}},     {"f8", {0, 0x42}},        {"f9", {0, 0x43}},    {"f10", {0, 0x44}},
};

}  // namespace

std::string KeyCode::text() const {
    if (character != 0) return std::string(1, char(character));
    // Built from a list of two characters, because a string literal beginning with code 0 would
    // give an empty string.
    return std::string{'\0', char(scan)};
}

std::optional<KeyCode> keyCodeByName(std::string_view name) {
    for (const auto& key : NAMED_KEYS)
        if (key.name == name) return key.code;
    if (name.size() == 1) {
        auto c = static_cast<unsigned char>(name[0]);
        // A space (32) fails this test, so it is reached only by the name "space".
        if (c > 32 && c < 127) return KeyCode{c, 0};
    }
    return std::nullopt;
}

std::string keyName(KeyCode key) {
    if (key.character > 32 && key.character < 127) return std::string(1, char(key.character));
    // Ordinary keys match by character alone, so {13, 0} is still "enter"; extended keys all have
    // character 0 and need the scan code too.
    for (const auto& named : NAMED_KEYS)
        if (named.code.character == key.character && (key.character != 0 || named.code.scan == key.scan))
            return std::string(named.name);
    return {};
}

void Keyboard::setShiftState(std::uint8_t byte) {
    if (byte == shift_) return;
    shift_ = byte;
    if (onShiftState) onShiftState(byte);
}

bool Keyboard::type(KeyCode key) {
    if (count_ == CAPACITY) return false;
    // With head_ 13 and count_ 4 the slot is 17 % 15 = 2.
    ring_[(head_ + count_) % CAPACITY] = key;
    ++count_;
    if (onType) onType(key);
    return true;
}

std::optional<KeyCode> Keyboard::take() {
    if (count_ == 0) return std::nullopt;
    KeyCode key = ring_[head_];
    head_ = (head_ + 1) % CAPACITY;
    --count_;
    return key;
}

void Keyboard::restore(const State& state) {
    shift_ = state.shift;
    ring_ = state.ring;
    // Keeps later indexing inside the ring whatever the state holds: a head of 15 becomes 0.
    head_ = state.head % CAPACITY;
    count_ = state.count > CAPACITY ? CAPACITY : state.count;
}

void Keyboard::clear() {
    head_ = 0;
    count_ = 0;
}

}  // namespace retrace
