// SPDX-License-Identifier: GPL-2.0-or-later
#include "machine/machine.hpp"

#include <cmath>

namespace retrace {

// Keeps virtual time and answers the DAC ports, key reads and seeding. Waits and clock polls both
// go through advanceTo, which runs beginRefresh for each refresh boundary it passes, so the host
// and the observers are called from inside the game's own calls. Reaching the refresh limit stops
// the time, and from then on key reads ignore the keyboard buffer.
Machine::Machine(MachineConfig config) : config_(config) {
    // The bus keeps the bare pointer, so the machine must stay at one address.
    for (std::uint16_t port : {PORT_DAC_PIXEL_MASK, PORT_DAC_READ_INDEX, PORT_DAC_WRITE_INDEX, PORT_DAC_DATA})
        ports_.attach(port, this);
}

Machine::~Machine() = default;

void Machine::start() {
    if (started_) return;
    started_ = true;
    beginRefresh(0);
}

void Machine::setDisplayMode() {
    screen_.fill(0);
    palette_.fill(Rgb6{});
    pixelMask_ = 0xFF;
    displayModeSet_ = true;
}

void Machine::restoreDisplayMode() { displayModeSet_ = false; }

void Machine::advanceTo(Dots target) {
    // From refresh 0, a target of 359 199 begins nothing, while 359 200 begins refresh 1. A longer
    // step begins each refresh in turn.
    while ((refresh_ + 1) * DOTS_PER_REFRESH <= target) {
        std::int64_t next = refresh_ + 1;
        if (config_.refreshLimit && next >= *config_.refreshLimit) {
            // The time stands still just before the refresh that is not run.
            timeStopped_ = true;
            // With a limit of 2, refreshes 0 and 1 run and the time stops at 718 399.
            now_ = next * DOTS_PER_REFRESH - 1;
            return;
        }
        // Set before the callbacks, so they read the boundary's time even when the target lies
        // beyond it.
        now_ = next * DOTS_PER_REFRESH;
        beginRefresh(next);
    }
    now_ = target;
}

void Machine::beginRefresh(std::int64_t refresh) {
    refresh_ = refresh;
    // An observer must not add another to the list being run: growing the vector would invalidate
    // this loop.
    for (auto& observer : earlyObservers_) observer(refresh);
    if (host_) host_->beginRefresh(*this, refresh);
    for (auto& observer : observers_) observer(refresh);
    if (host_) host_->present(*this);
}

void Machine::waitRetrace() {
    if (timeStopped_) return;
    advanceTo((refresh_ + 1) * DOTS_PER_REFRESH);
}

std::int64_t Machine::timeOfDayHundredths() const {
    // Multiplying first keeps the fraction: 359 200 dots give 1 hundredth. The remainder wraps the
    // clock at midnight.
    return (config_.startHundredths + now_ * 100 / DOTS_PER_SECOND) % HUNDREDTHS_PER_DAY;
}

float Machine::clockSeconds() {
    if (!timeStopped_) advanceTo(now_ + DOTS_PER_MS);
    return float(double(timeOfDayHundredths()) / 100.0);
}

std::string Machine::readKey() {
    if (endRequested_ || timeStopped_) {
        // While the run ends, reads give Escape and nothing in turn: every
        // loop that waits for Escape ends, and so does one that reads until
        // no key is waiting.
        endingEscapeNext_ = !endingEscapeNext_;
        // The flag starts false and is flipped first, so the first ending read gives Escape.
        return endingEscapeNext_ ? KEYCODE_ESCAPE.text() : std::string{};
    }
    auto key = keyboard_.take();
    return key ? key->text() : std::string{};
}

void Machine::seedRandom(float clockReading) {
    // Rounding undoes the single-precision error: 43200.01 is held as about 43200.0117, and still
    // gives 4 320 001.
    seedUsed_ = config_.seed ? *config_.seed : std::uint32_t(std::lround(double(clockReading) * 100.0));
    random_.seed(seedUsed_);
}

void Machine::fatalError(const std::string& text, const std::string& where) { throw FatalError(text, where); }

void Machine::portWrite(std::uint16_t port, std::uint8_t value) {
    switch (port) {
    case PORT_DAC_PIXEL_MASK:
        pixelMask_ = value;
        break;
    case PORT_DAC_WRITE_INDEX:
        dacWriteIndex_ = value;
        // A new index drops a half-written triple, leaving its palette entry unchanged.
        dacWriteComponent_ = 0;
        break;
    case PORT_DAC_READ_INDEX:
        dacReadIndex_ = value;
        dacReadComponent_ = 0;
        break;
    case PORT_DAC_DATA: {
        // The DAC keeps six bits of each level; the entry changes when its
        // third level arrives, and the write index moves on.
        std::uint8_t level = value & 63;
        if (dacWriteComponent_ == 0) dacLatch_.r = level;
        else if (dacWriteComponent_ == 1) dacLatch_.g = level;
        else dacLatch_.b = level;
        if (++dacWriteComponent_ == 3) {
            // The 8-bit index wraps from 255 to 0; the copy keeps the entry just written for the
            // host.
            std::uint8_t index = dacWriteIndex_++;
            palette_[index] = dacLatch_;
            dacWriteComponent_ = 0;
            if (host_) host_->paletteWritten(*this, index);
        }
        break;
    }
    default:
        break;
    }
}

std::uint8_t Machine::portRead(std::uint16_t port) {
    switch (port) {
    case PORT_DAC_PIXEL_MASK:
        return pixelMask_;
    case PORT_DAC_DATA: {
        const Rgb6& e = palette_[dacReadIndex_];
        std::uint8_t v = dacReadComponent_ == 0 ? e.r : dacReadComponent_ == 1 ? e.g : e.b;
        if (++dacReadComponent_ == 3) {
            dacReadComponent_ = 0;
            ++dacReadIndex_;
        }
        return v;
    }
    default:
        return 0;
    }
}

}  // namespace retrace
