// SPDX-License-Identifier: GPL-2.0-or-later
// Text files as the parsers read them: line by line, with a size limit, so
// that a file that is not text (a device, a huge file) gives an error at
// once instead of filling the memory. A UTF-8 byte-order mark at the start
// is skipped.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace retrace {

// Input scripts and settings files hold at most this much.
constexpr std::size_t TEXT_FILE_LIMIT = 64u << 20;  // 64 MB
// And no line is longer than this (a line of a script or a setting is a few words).
constexpr std::size_t TEXT_LINE_LIMIT = 64u << 10;  // 64 KB

// One line without its end of line, and its number from 1.
using LineHandler = std::function<void(std::string_view line, int number)>;

// The text without the blanks (spaces, tabs, carriage returns) at either end.
std::string_view trimmed(std::string_view text);

// Calls `handle` for each line of the text.
void forEachLine(std::string_view text, const LineHandler& handle);

// Reads the file and calls `handle` for each line as it is read, so that a
// parser's error on line 1 comes before the rest is read. Throws a Refusal
// ("PATH: reason") when the file cannot be read, is a folder, is larger than
// TEXT_FILE_LIMIT or has a line longer than TEXT_LINE_LIMIT.
void readLines(const std::string& path, const LineHandler& handle);

}  // namespace retrace
