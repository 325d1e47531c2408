// SPDX-License-Identifier: GPL-2.0-or-later
// A state's bytes read without letting its refusal go further: in a file of
// its own, so that only this one is built to catch an exception in the page
// (catching costs code at every call that may throw).
#include "failure/failure.hpp"
#include "session/timeline.hpp"

namespace retrace {

std::optional<SavedState> parseStateOrSay(std::string_view bytes, const std::string& name) {
    try {
        return parseStateFile(bytes, name);
    } catch (const Refusal& refusal) {
        report(refusal.what());
        return std::nullopt;
    }
}

}  // namespace retrace
