// SPDX-License-Identifier: GPL-2.0-or-later
#include "cli/quoting.hpp"

#include <cstdint>
#include <cstdio>

namespace retrace {

// Decides which bytes a message may show as they are. One function measures the character at the
// front of a text, and the other two walk a word with it, removing that many bytes each time. A
// length of 0 makes the check fail, while quoting escapes one byte and goes on.
std::size_t printableUtf8Length(std::string_view text) {
    if (text.empty()) return 0;
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(0);
    if (lead < 0x80) return lead >= 0x20 && lead != 0x7F ? 1 : 0;
    std::size_t length;
    std::uint32_t code;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        code = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        code = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        code = lead & 0x07;
    } else {
        return 0;  // a continuation byte, or a lead that only starts overlong or too large forms
    }
    if (text.size() < length) return 0;
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80) return 0;
        code = (code << 6) | (byte(i) & 0x3F);
    }
    // The bit patterns alone would let E0 80 80 through as code 0, so the smallest code for each
    // length is checked here. Two-byte forms need no such test, as leads C0 and C1 were refused.
    const bool overlong = (length == 3 && code < 0x800) || (length == 4 && code < 0x10000);
    const bool surrogate = code >= 0xD800 && code <= 0xDFFF;
    const bool c1Control = code >= 0x80 && code <= 0x9F;
    if (overlong || surrogate || c1Control || code > 0x10FFFF) return 0;
    return length;
}

bool isPrintableUtf8(std::string_view text) {
    while (!text.empty()) {
        const std::size_t n = printableUtf8Length(text);
        if (n == 0) return false;
        text.remove_prefix(n);
    }
    return true;
}

std::string quoted(std::string_view word) {
    std::string shown;
    std::size_t characters = 0;
    while (!word.empty()) {
        // Tested before the next character is taken, so a word of exactly 80 characters gets no
        // dots. An escaped byte counts as one character, though it prints as four.
        if (characters == SHOWN_WORD_LENGTH) {
            shown += "...";
            break;
        }
        std::size_t n = printableUtf8Length(word);
        if (n > 0) {
            shown.append(word.substr(0, n));
        } else {
            char escape[5];
            std::snprintf(escape, sizeof escape, "\\x%02X", static_cast<unsigned char>(word.front()));
            shown += escape;
            n = 1;
        }
        word.remove_prefix(n);
        ++characters;
    }
    return "'" + shown + "'";
}

}  // namespace retrace
