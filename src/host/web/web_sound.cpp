// SPDX-License-Identifier: GPL-2.0-or-later
#include "host/web/web_sound.hpp"

#include "host/web/page_bridge.hpp"

namespace retrace {

// Gathers consecutive samples into one block tagged with the index of its first sample, and
// flush() posts that block and empties it. A gap in the numbering discards what was held, since
// one start index must describe the whole block.
void WebSound::samplesRendered(std::int64_t first, const std::int16_t* samples, std::size_t count) {
    if (!listening_) return;
    if (!samples_.empty() && first != first_ + std::int64_t(samples_.size())) samples_.clear();
    if (samples_.empty()) first_ = first;
    if (samples_.size() + count > LIMIT) {
        // Nobody took them for a second: start again from these.
        samples_.clear();
        first_ = first;
        if (count > LIMIT) return;
    }
    samples_.insert(samples_.end(), samples, samples + count);
}

void WebSound::flush(double originMs) {
    if (!samples_.empty() && page::audioListening())
        page::postAudio(samples_.data(), samples_.size(), first_, originMs);
    samples_.clear();
    // Decided once per flush, so samples arriving before the next one follow this answer.
    listening_ = enabled_ && page::audioListening();
    if (chip_) chip_->setAwake(listening_);
}

}  // namespace retrace
