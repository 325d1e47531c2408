// SPDX-License-Identifier: GPL-2.0-or-later
// Our OPL2 (opl2.hpp) behind the chip interface: the default emulator, and
// the page's (it needs nothing but the standard library).
#pragma once

#include "machine/opl/opl_chip.hpp"

namespace retrace {

std::unique_ptr<OplChip> makeOwnChip();

}  // namespace retrace
