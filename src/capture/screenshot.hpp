// SPDX-License-Identifier: GPL-2.0-or-later
// --screenshot N:FILE: the screen shown during refresh N as an indexed PNG.
#pragma once

#include <cstdint>
#include <string>

#include "machine/machine.hpp"

namespace retrace {

class Screenshot {
public:
    // Checks the path at once, so that an unwritable one is found before
    // the run starts (nothing is created yet); throws OutputOpenError.
    Screenshot(std::int64_t refresh, std::string path, const Machine& machine);
    // At refresh N the file is written whole (writeFileAtomically); a failure is reported.
    void onRefresh(std::int64_t refresh);
    // A screenshot that the run never reached is named in a message; no
    // file is made and one that was there stays as it was.
    void finish();
    // The run did not start: nothing is said.
    void discard();

private:
    std::int64_t refresh_;
    std::string path_;
    const Machine& machine_;
    bool done_ = false;
};

}  // namespace retrace
