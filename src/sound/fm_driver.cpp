// SPDX-License-Identifier: GPL-2.0-or-later
#include "sound/fm_driver.hpp"

#include "machine/machine.hpp"

namespace retrace {

// Turns voices, levels and pitches into OPL2 register writes, all of which pass through this one
// routine. The status reads discard their result and serve only to give the chip time. Voices
// count from 1, and setupVoice must come before the level calls because it overwrites both level
// registers.
void FmDriver::writeFmRegister(std::int16_t reg, std::int16_t value) {
    machine_.outPort(FM_ADDRESS_PORT, std::uint8_t(reg));
    for (int i = 0; i < 6; ++i) machine_.inPort(FM_ADDRESS_PORT);
    machine_.outPort(FM_DATA_PORT, std::uint8_t(value));
    for (int i = 0; i < 35; ++i) machine_.inPort(FM_ADDRESS_PORT);
}

// Operator offsets come in groups of three with gaps: voices 1, 4 and 7 give 0, 8 and 16.
std::int16_t FmDriver::fmOperatorOffset(std::int16_t voice) {
    if (voice <= 3) return std::int16_t(voice - 1);
    if (voice <= 6) return std::int16_t(voice + 4);
    return std::int16_t(voice + 9);
}

void FmDriver::resetFm() {
    for (std::int16_t reg = 1; reg <= 245; ++reg) writeFmRegister(reg, 0);
}

void FmDriver::setupVoice(std::int16_t voice) {
    int m = fmOperatorOffset(voice);
    // Modulator, then carrier: multiple 1, loudest carrier, fully attenuated
    // modulator, instant attack, no decay, sustain 7, release 7.
    const std::int16_t timbre[][2] = {
        {0x20, 0x01}, {0x40, 0x3F}, {0x60, 0xF0}, {0x80, 0x77}, {0x23, 0x01}, {0x43, 0x00}, {0x63, 0xF0}, {0x83, 0x77},
    };
    for (const auto& [reg, value] : timbre) writeFmRegister(std::int16_t(reg + m), value);
}

// The register holds attenuation, so 63 is loudest and writes 0; a level outside 0..63 would spill
// into the key-scaling bits above.
void FmDriver::setModulatorLevel(std::int16_t voice, std::int16_t level) {
    writeFmRegister(std::int16_t(0x40 + fmOperatorOffset(voice)), std::int16_t(63 - level));
}

void FmDriver::setCarrierLevel(std::int16_t voice, std::int16_t level) {
    writeFmRegister(std::int16_t(0x43 + fmOperatorOffset(voice)), std::int16_t(63 - level));
}

void FmDriver::noteOn(std::int16_t voice, std::int16_t block, std::int16_t fnumber) {
    // The low byte first, so that the key-on write finds the whole pitch in place.
    writeFmRegister(std::int16_t(0xA0 + voice - 1), std::int16_t(fnumber & 0xFF));
    // Block sits in bits 2 to 4, key-on in bit 5: block 5 with F-number 514 writes 20 + 32 + 2 =
    // 54.
    writeFmRegister(std::int16_t(0xB0 + voice - 1), std::int16_t((block * 4) | 0x20 | ((fnumber & 0x300) / 256)));
}

void FmDriver::noteOff(std::int16_t voice) { writeFmRegister(std::int16_t(0xB0 + voice - 1), 0); }

}  // namespace retrace
