// What the sound captures share: a failure while writing is reported once
// (the message names the file) and that capture stops; the run goes on.
#pragma once

#include <functional>
#include <string>

namespace retrace {

using CaptureErrorReporter = std::function<void(const std::string& message)>;

// The text of errno as "reason" for "PATH: reason" messages.
std::string systemReason(int error);

}  // namespace retrace
