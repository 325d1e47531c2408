// SPDX-License-Identifier: GPL-2.0-or-later
// Nuked OPL3, called through its own functions at its native rate.
//
// AdPlug's CNemuopl wrapper is not used for the machine: it queues every
// write at least two samples after the one before (so a burst of writes at
// one instant would be spread over many samples), and it renders stereo
// through a resampler. Here each write goes straight to the chip and each
// OPL3_Generate call yields exactly one sample at 49 716 Hz; the chip is an
// OPL3 left in its OPL2-compatible mode (register 105h is never written), and
// the left channel is taken (the two differ slightly, the right one being
// computed later in the chip's cycle).
#pragma once

#include "machine/opl/opl_chip.hpp"

namespace retrace {

std::unique_ptr<OplChip> makeNukedChip();

}  // namespace retrace
