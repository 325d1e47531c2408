// SPDX-License-Identifier: GPL-2.0-or-later
// How a word from the command line, a script or a settings file is shown in
// a message: in quotes, with bytes that are not printable text written as
// \xNN, and cut to 80 characters, so that a NUL or a megabyte of junk
// cannot make a message unreadable. And what counts as printable text.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace retrace {

constexpr std::size_t SHOWN_WORD_LENGTH = 80;

// The length of the UTF-8 sequence of a printable character at the start of
// `text`; 0 when the first byte is a control character or not the start of
// a well-formed sequence (overlong forms and surrogates are not).
std::size_t printableUtf8Length(std::string_view text);

// The whole text is printable UTF-8 (no control characters).
bool isPrintableUtf8(std::string_view text);

// The word in quotes, escaped and cut as said above.
std::string quoted(std::string_view word);

}  // namespace retrace
