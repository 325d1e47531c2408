// --screenshot N:FILE: the screen shown during refresh N as an indexed PNG.
#pragma once

#include <cstdint>
#include <string>

#include "machine/machine.hpp"

namespace retrace {

class Screenshot {
public:
    // Creates the file at once, so that an unwritable path is found before
    // the run starts; throws OutputOpenError.
    Screenshot(std::int64_t refresh, std::string path, const Machine& machine);
    void onRefresh(std::int64_t refresh);
    // A screenshot that the run never reached is removed, with a message.
    void finish();
    // Removes the file, silently: the run did not start.
    void discard();

private:
    std::int64_t refresh_;
    std::string path_;
    const Machine& machine_;
    bool done_ = false;
};

}  // namespace retrace
