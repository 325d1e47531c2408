// SPDX-License-Identifier: GPL-2.0-or-later
// The chip's samples on their way to the page's audio worklet: kept while
// a frame's refreshes run, handed over once at the end of the frame.
#pragma once

#include <cstdint>
#include <vector>

#include "machine/opl/opl_device.hpp"
#include "machine/opl/quiet_chip.hpp"

namespace retrace {

class WebSound final : public OplSampleSink {
public:
    // More than this is never held (a second of sound): the page would
    // have to drop it anyway.
    static constexpr std::size_t LIMIT = OPL_SAMPLE_RATE;

    // A run without sound (stop=N) keeps nothing. `chip` sleeps while the
    // page does not listen.
    WebSound(bool enabled, QuietChip* chip) : enabled_(enabled), chip_(chip) {}

    void samplesRendered(std::int64_t first, const std::int16_t* samples, std::size_t count) override;

    // Hands what is kept to the page, if it plays sound now; refresh 0 began
    // at originMs on the page's clock. Asks the page whether it listens, for
    // the samples until the next flush.
    void flush(double originMs);
    // Forgets what is kept (a pause).
    void drop() { samples_.clear(); }

private:
    bool enabled_;
    QuietChip* chip_;
    bool listening_ = false;
    std::int64_t first_ = 0;
    std::vector<std::int16_t> samples_;
};

}  // namespace retrace
