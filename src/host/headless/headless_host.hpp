// SPDX-License-Identifier: GPL-2.0-or-later
// The headless host: no window, no audio device, no real time. Refreshes
// follow each other as fast as the program runs; input comes only from a
// script, through the machine's refresh observers.
#pragma once

#include "machine/machine.hpp"

namespace retrace {

class HeadlessHost final : public Host {
public:
    void beginRefresh(Machine&, std::int64_t) override {}
    void present(const Machine&) override {}
};

}  // namespace retrace
