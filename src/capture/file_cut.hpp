// Mending a capture file after a write failed half way (a full disk), so
// that what stays on the disk is whole.
#pragma once

#include <cstdint>
#include <string>

namespace retrace {

// Cuts a text file back to the end of its last whole line.
void cutFileToLastLine(const std::string& path);
// Cuts a file back to its first `size` bytes, when it is longer.
void cutFileTo(const std::string& path, std::int64_t size);

}  // namespace retrace
