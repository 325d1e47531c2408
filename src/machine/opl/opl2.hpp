// SPDX-License-Identifier: GPL-2.0-or-later
// Our own OPL2: nine two-operator voices (or six and the five rhythm
// instruments), one mono output at the chip's rate of 49 716 Hz.
//
// Its output is, sample for sample, that of Nuked OPL3 (version 1.7.4, as
// AdPlug 2.3.3 carries it) left in its OPL2 mode, whose structure it follows
// closely where the sound depends on it: the order in which the operators
// are computed within a sample (the carriers of voices 7 to 9 reach the
// output one sample late), the envelope generator's rates, increments and
// stage changes on the chip's 16-bit sample counter, the phase generator
// with its vibrato, the tremolo and vibrato counters, the noise register,
// the rhythm instruments' phases, and the sum and its clipping. Registers
// that chip ignores are ignored here too (01h, 02h-04h, and CSM in 08h:
// the waveform select is always enabled, no timer runs).
//
// It is fast by being exact about what does not change. Between two
// register writes, the envelope of an operator changes only on the samples
// where its rate's increment falls, or where it moves to its next stage;
// and the tremolo and vibrato only every 64 and 1024 samples. So the chip
// runs in stretches up to the next such sample, with every envelope still,
// and each voice in a stretch is a loop of its own without branches. A
// voice whose operators are both at the envelope's floor puts out only the
// sign of its phase (0 or -1 on the negative half of the sine), which a
// simpler loop computes; the noise register is stepped only while the
// rhythm instruments play (and brought up to date when they start).
//
// A plain value: no pointers, nothing on the heap. A copy goes on exactly
// as the original would.
#pragma once

#include <cstddef>
#include <cstdint>

namespace retrace {

class Opl2 {
public:
    // One register write (00h..FFh), heard from the next sample generated.
    void write(std::uint8_t reg, std::uint8_t value);
    // The next `count` samples.
    void generate(std::int16_t* out, std::size_t count);

    // Samples generated since reset.
    std::uint64_t samples() const { return now_; }

private:
    static constexpr std::uint64_t NEVER = ~std::uint64_t(0);

    enum Stage : std::uint8_t { OFF, ATTACK, DECAY, SUSTAIN, RELEASE };

    struct Operator {
        std::uint32_t phase = 0;          // 10.9 fixed point: the top ten bits index the wave
        std::uint32_t step = 0;           // added to `phase` each sample
        std::uint64_t nextEvent = NEVER;  // the next sample whose envelope step changes anything
        std::int16_t out = 0;             // the output of the last sample
        std::int16_t prevOut = 0;         // and of the one before (a modulator's feedback)
        std::int16_t level = 0x1ff;       // the envelope's attenuation, 0 (loudest) .. 1FFh
        std::uint16_t attenuation = 0;    // total level and key scaling, in the envelope's units
        Stage stage = OFF;
        std::uint8_t rate = 0;  // the envelope's effective rate for its stage, 0..60
        std::uint8_t key = 0;   // KEY_NORMAL | KEY_DRUM
        // The registers.
        bool tremolo = false, vibrato = false, sustained = false, keyScaleRate = false;
        std::uint8_t multiple = 0, keyScaleLevel = 0, totalLevel = 0;
        std::uint8_t attackRate = 0, decayRate = 0, releaseRate = 0, wave = 0;
        std::int16_t sustainLevel = 0;  // in the envelope's units
    };

    struct Channel {
        std::uint16_t fnumber = 0;
        std::uint8_t block = 0, feedback = 0;
        bool additive = false;
        std::uint8_t keyScale = 0;  // the rate's key scaling, as of the last F-number write
    };

    void writeOperator(int index, std::uint8_t reg, std::uint8_t value);
    void writeChannel(int channel, std::uint8_t reg, std::uint8_t value);
    void writeRhythm(std::uint8_t value);
    void keyOn(int index, std::uint8_t type);
    void keyOff(int index, std::uint8_t type);
    // Recomputes what follows from an operator's registers and state.
    void refresh(int index);
    void refreshChannel(int channel);
    std::uint8_t envelopeRate(int index) const;
    std::uint32_t phaseStep(int index) const;
    std::uint64_t nextEnvelopeEvent(int index, std::uint64_t from) const;
    void stepEnvelope(int index, std::uint64_t sample);
    int envelopeOut(const Operator& op) const;
    void noteLfoUse();

    std::size_t stretchLength(std::size_t limit) const;
    // Adds a stretch's samples into `samples`, and what all of them have
    // into `all`.
    void renderStretch(std::int32_t* samples, std::int32_t& all, int n);
    void renderVoice(int channel, std::int32_t* samples, std::int32_t& all, int n);
    void renderRhythm(std::int32_t* samples, int n);
    void endStretch(int n);

    Operator op_[18];
    Channel channel_[9];
    std::uint64_t now_ = 0;       // samples since reset; its low 16 bits are the chip's timer
    std::uint64_t noiseDue_ = 0;  // steps of the noise register not yet made
    std::uint32_t noise_ = 0x306600;
    bool noteSelect_ = false;
    std::uint8_t rhythm_ = 0;  // register BDh's low six bits
    bool anyTremolo_ = false, anyVibrato_ = false;
    std::uint8_t vibratoPosition_ = 0, vibratoShift_ = 1;
    std::uint8_t tremolo_ = 0, tremoloPosition_ = 0, tremoloShift_ = 4;
};

}  // namespace retrace
