// SPDX-License-Identifier: GPL-2.0-or-later
// The FM synthesizer driver: the only code that touches the OPL2, through
// its address/status port 388h and its data port 389h. It writes blindly and
// keeps no state of its own; the chip's registers are the state.
#pragma once

#include <cstdint>

namespace retrace {

class Machine;

constexpr std::uint16_t FM_ADDRESS_PORT = 0x388;
constexpr std::uint16_t FM_DATA_PORT = 0x389;

class FmDriver {
public:
    explicit FmDriver(Machine& machine) : machine_(machine) {}

    // One register write with the chip's delays: six status reads after the
    // address, 35 after the data. Only the low bytes reach the ports.
    void writeFmRegister(std::int16_t reg, std::int16_t value);
    // The modulator's register offset of voice 1..9; the carrier's is 3 more.
    static std::int16_t fmOperatorOffset(std::int16_t voice);
    // Registers 1 to 245 set to 0.
    void resetFm();
    // The one timbre every voice of the game gets.
    void setupVoice(std::int16_t voice);
    void setModulatorLevel(std::int16_t voice, std::int16_t level);
    void setCarrierLevel(std::int16_t voice, std::int16_t level);
    // Sets the pitch (F-number bits 0..9) and the key-on bit.
    void noteOn(std::int16_t voice, std::int16_t block, std::int16_t fnumber);
    // Clears key-on, block and the F-number's high bits.
    void noteOff(std::int16_t voice);

private:
    Machine& machine_;
};

}  // namespace retrace
