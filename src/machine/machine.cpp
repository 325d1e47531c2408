// SPDX-License-Identifier: GPL-2.0-or-later
#include "machine/machine.hpp"

#include <cmath>

namespace retrace {

// Keeps the virtual time and runs what happens as each refresh begins. Waits and clock readings
// both go through advanceTo(), which begins the refreshes it passes one by one; continueRefresh()
// then calls the time keeper, the host and the observers. The state lives in m_, except the
// keyboard's, which is joined to it only in state() and restore(). The constructor attaches the
// machine to the port bus for the DAC's ports, so palette writes come back to portWrite().
Machine::Machine(MachineConfig config) : config_(config) {
    m_.seeded = config_.seed.has_value();
    m_.seed = config_.seed.value_or(0);
    m_.startHundredths = config_.startHundredths;
    for (std::uint16_t port : {PORT_DAC_PIXEL_MASK, PORT_DAC_READ_INDEX, PORT_DAC_WRITE_INDEX, PORT_DAC_DATA})
        ports_.attach(port, this);
}

Machine::~Machine() = default;

void Machine::start() {
    if (m_.started) return;
    m_.started = true;
    beginRefresh(0);
}

MachineState Machine::state() const {
    MachineState state = m_;
    // The copy in m_ is not updated as keys come and go, so the live keyboard replaces it here.
    state.keyboard = keyboard_.state();
    return state;
}

void Machine::restore(const MachineState& state) {
    m_ = state;
    keyboard_.restore(state.keyboard);
    // Seeding and the time of day read config_, not m_, so both must follow the state; the refresh
    // limit stays.
    config_.seed = state.seeded ? std::optional<std::uint32_t>(state.seed) : std::nullopt;
    config_.startHundredths = state.startHundredths;
}

void Machine::resumeRefresh() { continueRefresh(m_.refresh); }

void Machine::setDisplayMode() {
    m_.screen.fill(0);
    m_.palette.fill(Rgb6{});
    m_.pixelMask = 0xFF;
    m_.displayModeSet = true;
}

void Machine::restoreDisplayMode() { m_.displayModeSet = false; }

void Machine::advanceTo(Dots target) {
    while ((m_.refresh + 1) * DOTS_PER_REFRESH <= target) {
        std::int64_t next = m_.refresh + 1;
        if (config_.refreshLimit && next >= *config_.refreshLimit) {
            // The time stands still just before the refresh that is not run.
            m_.timeStopped = true;
            // With a limit of 2, refresh 1 is the last to begin and the time stops one dot before
            // refresh 2.
            m_.now = next * DOTS_PER_REFRESH - 1;
            return;
        }
        // The time is set before anyone is called, so observers and host read the refresh's own
        // beginning as now.
        m_.now = next * DOTS_PER_REFRESH;
        beginRefresh(next);
    }
    m_.now = target;
}

void Machine::beginRefresh(std::int64_t refresh) {
    m_.refresh = refresh;
    for (auto& observer : earlyObservers_) observer(refresh);
    continueRefresh(refresh);
}

void Machine::continueRefresh(std::int64_t refresh) {
    if (timeKeeper_ && !timeKeeper_->refreshBegins(*this, refresh)) return;
    if (host_) host_->beginRefresh(*this, refresh);
    for (auto& observer : observers_) observer(refresh);
    if (host_) host_->present(*this);
}

void Machine::waitRetrace() {
    if (m_.timeStopped) return;
    // Counted from the refresh number, so a call made exactly at a refresh's beginning still waits
    // a whole refresh.
    advanceTo((m_.refresh + 1) * DOTS_PER_REFRESH);
}

std::int64_t Machine::timeOfDayHundredths() const {
    // Multiplying before dividing keeps the fraction of a second; the remainder wraps the clock at
    // midnight.
    return (config_.startHundredths + m_.now * 100 / DOTS_PER_SECOND) % HUNDREDTHS_PER_DAY;
}

float Machine::clockSeconds() {
    // Without this step a loop that only polls the clock would never end. It can itself begin a
    // refresh.
    if (!m_.timeStopped) advanceTo(m_.now + DOTS_PER_MS);
    return float(double(timeOfDayHundredths()) / 100.0);
}

std::string Machine::readKey() {
    if (m_.endRequested || m_.timeStopped) {
        // While the run ends, reads give Escape and nothing in turn: every
        // loop that waits for Escape ends, and so does one that reads until
        // no key is waiting.
        m_.endingEscapeNext = !m_.endingEscapeNext;
        return m_.endingEscapeNext ? KEYCODE_ESCAPE.text() : std::string{};
    }
    auto key = keyboard_.take();
    return key ? key->text() : std::string{};
}

void Machine::seedRandom(float clockReading) {
    // Rounded, as single precision rarely holds hundredths exactly; a reading of 43200.5 gives
    // 4320050.
    m_.seedUsed = config_.seed ? *config_.seed : std::uint32_t(std::lround(double(clockReading) * 100.0));
    m_.random.seed(m_.seedUsed);
}

void Machine::fatalError(const std::string& text, const std::string& where) { throw FatalError(text, where); }

void Machine::portWrite(std::uint16_t port, std::uint8_t value) {
    switch (port) {
    case PORT_DAC_PIXEL_MASK:
        m_.pixelMask = value;
        break;
    case PORT_DAC_WRITE_INDEX:
        m_.dacWriteIndex = value;
        // Choosing an index starts again at red, so a half-sent entry is dropped.
        m_.dacWriteComponent = 0;
        break;
    case PORT_DAC_READ_INDEX:
        m_.dacReadIndex = value;
        m_.dacReadComponent = 0;
        break;
    case PORT_DAC_DATA: {
        // The DAC keeps six bits of each level; the entry changes when its
        // third level arrives, and the write index moves on.
        std::uint8_t level = value & 63;
        if (m_.dacWriteComponent == 0) m_.dacLatch.r = level;
        else if (m_.dacWriteComponent == 1) m_.dacLatch.g = level;
        else m_.dacLatch.b = level;
        if (++m_.dacWriteComponent == 3) {
            // The index is eight bits wide, so after entry 255 it goes on at 0.
            std::uint8_t index = m_.dacWriteIndex++;
            m_.palette[index] = m_.dacLatch;
            m_.dacWriteComponent = 0;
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
        return m_.pixelMask;
    case PORT_DAC_DATA: {
        // Reading has its own index and component, so it does not disturb a write in progress.
        const Rgb6& e = m_.palette[m_.dacReadIndex];
        std::uint8_t v = m_.dacReadComponent == 0 ? e.r : m_.dacReadComponent == 1 ? e.g : e.b;
        if (++m_.dacReadComponent == 3) {
            m_.dacReadComponent = 0;
            ++m_.dacReadIndex;
        }
        return v;
    }
    default:
        return 0;
    }
}

}  // namespace retrace
