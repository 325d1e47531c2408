// SPDX-License-Identifier: GPL-2.0-or-later
// (How it works, and whose structure it follows: opl2.hpp.)
#include "machine/opl/opl2.hpp"

#include <algorithm>
#include <array>

namespace retrace {
namespace {

// --- the chip's tables ---

// The quarter sine's ROM: -log2(sin((i + 0.5) * pi / 512)) in 1/256ths, rounded.
constexpr std::uint16_t LOG_SIN[256] = {
    0x859, 0x6c3, 0x607, 0x58b, 0x52e, 0x4e4, 0x4a6, 0x471, 0x443, 0x41a, 0x3f5, 0x3d3, 0x3b5, 0x398, 0x37e, 0x365,
    0x34e, 0x339, 0x324, 0x311, 0x2ff, 0x2ed, 0x2dc, 0x2cd, 0x2bd, 0x2af, 0x2a0, 0x293, 0x286, 0x279, 0x26d, 0x261,
    0x256, 0x24b, 0x240, 0x236, 0x22c, 0x222, 0x218, 0x20f, 0x206, 0x1fd, 0x1f5, 0x1ec, 0x1e4, 0x1dc, 0x1d4, 0x1cd,
    0x1c5, 0x1be, 0x1b7, 0x1b0, 0x1a9, 0x1a2, 0x19b, 0x195, 0x18f, 0x188, 0x182, 0x17c, 0x177, 0x171, 0x16b, 0x166,
    0x160, 0x15b, 0x155, 0x150, 0x14b, 0x146, 0x141, 0x13c, 0x137, 0x133, 0x12e, 0x129, 0x125, 0x121, 0x11c, 0x118,
    0x114, 0x10f, 0x10b, 0x107, 0x103, 0x0ff, 0x0fb, 0x0f8, 0x0f4, 0x0f0, 0x0ec, 0x0e9, 0x0e5, 0x0e2, 0x0de, 0x0db,
    0x0d7, 0x0d4, 0x0d1, 0x0cd, 0x0ca, 0x0c7, 0x0c4, 0x0c1, 0x0be, 0x0bb, 0x0b8, 0x0b5, 0x0b2, 0x0af, 0x0ac, 0x0a9,
    0x0a7, 0x0a4, 0x0a1, 0x09f, 0x09c, 0x099, 0x097, 0x094, 0x092, 0x08f, 0x08d, 0x08a, 0x088, 0x086, 0x083, 0x081,
    0x07f, 0x07d, 0x07a, 0x078, 0x076, 0x074, 0x072, 0x070, 0x06e, 0x06c, 0x06a, 0x068, 0x066, 0x064, 0x062, 0x060,
    0x05e, 0x05c, 0x05b, 0x059, 0x057, 0x055, 0x053, 0x052, 0x050, 0x04e, 0x04d, 0x04b, 0x04a, 0x048, 0x046, 0x045,
    0x043, 0x042, 0x040, 0x03f, 0x03e, 0x03c, 0x03b, 0x039, 0x038, 0x037, 0x035, 0x034, 0x033, 0x031, 0x030, 0x02f,
    0x02e, 0x02d, 0x02b, 0x02a, 0x029, 0x028, 0x027, 0x026, 0x025, 0x024, 0x023, 0x022, 0x021, 0x020, 0x01f, 0x01e,
    0x01d, 0x01c, 0x01b, 0x01a, 0x019, 0x018, 0x017, 0x017, 0x016, 0x015, 0x014, 0x014, 0x013, 0x012, 0x011, 0x011,
    0x010, 0x00f, 0x00f, 0x00e, 0x00d, 0x00d, 0x00c, 0x00c, 0x00b, 0x00a, 0x00a, 0x009, 0x009, 0x008, 0x008, 0x007,
    0x007, 0x007, 0x006, 0x006, 0x005, 0x005, 0x005, 0x004, 0x004, 0x004, 0x003, 0x003, 0x003, 0x002, 0x002, 0x002,
    0x002, 0x001, 0x001, 0x001, 0x001, 0x001, 0x001, 0x001, 0x000, 0x000, 0x000, 0x000, 0x000, 0x000, 0x000, 0x000};

// The exponent's ROM: (2^(i / 256) - 1) * 1024, rounded.
constexpr std::uint16_t EXP[256] = {
    0x000, 0x003, 0x006, 0x008, 0x00b, 0x00e, 0x011, 0x014, 0x016, 0x019, 0x01c, 0x01f, 0x022, 0x025, 0x028, 0x02a,
    0x02d, 0x030, 0x033, 0x036, 0x039, 0x03c, 0x03f, 0x042, 0x045, 0x048, 0x04b, 0x04e, 0x051, 0x054, 0x057, 0x05a,
    0x05d, 0x060, 0x063, 0x066, 0x069, 0x06c, 0x06f, 0x072, 0x075, 0x078, 0x07b, 0x07e, 0x082, 0x085, 0x088, 0x08b,
    0x08e, 0x091, 0x094, 0x098, 0x09b, 0x09e, 0x0a1, 0x0a4, 0x0a8, 0x0ab, 0x0ae, 0x0b1, 0x0b5, 0x0b8, 0x0bb, 0x0be,
    0x0c2, 0x0c5, 0x0c8, 0x0cc, 0x0cf, 0x0d2, 0x0d6, 0x0d9, 0x0dc, 0x0e0, 0x0e3, 0x0e7, 0x0ea, 0x0ed, 0x0f1, 0x0f4,
    0x0f8, 0x0fb, 0x0ff, 0x102, 0x106, 0x109, 0x10c, 0x110, 0x114, 0x117, 0x11b, 0x11e, 0x122, 0x125, 0x129, 0x12c,
    0x130, 0x134, 0x137, 0x13b, 0x13e, 0x142, 0x146, 0x149, 0x14d, 0x151, 0x154, 0x158, 0x15c, 0x160, 0x163, 0x167,
    0x16b, 0x16f, 0x172, 0x176, 0x17a, 0x17e, 0x181, 0x185, 0x189, 0x18d, 0x191, 0x195, 0x199, 0x19c, 0x1a0, 0x1a4,
    0x1a8, 0x1ac, 0x1b0, 0x1b4, 0x1b8, 0x1bc, 0x1c0, 0x1c4, 0x1c8, 0x1cc, 0x1d0, 0x1d4, 0x1d8, 0x1dc, 0x1e0, 0x1e4,
    0x1e8, 0x1ec, 0x1f0, 0x1f5, 0x1f9, 0x1fd, 0x201, 0x205, 0x209, 0x20e, 0x212, 0x216, 0x21a, 0x21e, 0x223, 0x227,
    0x22b, 0x230, 0x234, 0x238, 0x23c, 0x241, 0x245, 0x249, 0x24e, 0x252, 0x257, 0x25b, 0x25f, 0x264, 0x268, 0x26d,
    0x271, 0x276, 0x27a, 0x27f, 0x283, 0x288, 0x28c, 0x291, 0x295, 0x29a, 0x29e, 0x2a3, 0x2a8, 0x2ac, 0x2b1, 0x2b5,
    0x2ba, 0x2bf, 0x2c4, 0x2c8, 0x2cd, 0x2d2, 0x2d6, 0x2db, 0x2e0, 0x2e5, 0x2e9, 0x2ee, 0x2f3, 0x2f8, 0x2fd, 0x302,
    0x306, 0x30b, 0x310, 0x315, 0x31a, 0x31f, 0x324, 0x329, 0x32e, 0x333, 0x338, 0x33d, 0x342, 0x347, 0x34c, 0x351,
    0x356, 0x35b, 0x360, 0x365, 0x36a, 0x370, 0x375, 0x37a, 0x37f, 0x384, 0x38a, 0x38f, 0x394, 0x399, 0x39f, 0x3a4,
    0x3a9, 0x3ae, 0x3b4, 0x3b9, 0x3bf, 0x3c4, 0x3c9, 0x3cf, 0x3d4, 0x3da, 0x3df, 0x3e4, 0x3ea, 0x3ef, 0x3f5, 0x3fa};

// The frequency multiple, doubled (the first is a half).
constexpr std::uint8_t MULTIPLE[16] = {1, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 20, 24, 24, 30, 30};

// Key scaling of the level: by the top four bits of the F-number, and the
// shift of each KSL setting (0, 3, 1.5 and 6 dB an octave).
constexpr std::uint8_t KEY_SCALE_LEVEL[16] = {0, 32, 40, 45, 48, 51, 53, 55, 56, 58, 59, 60, 61, 62, 63, 64};
constexpr std::uint8_t KEY_SCALE_SHIFT[4] = {8, 1, 2, 0};

// The envelope's increments. A rate's upper two bits of four choose a row
// of eight steps, taken one a sample (rates 48 and up) or one every
// 2^shift samples; the steps of rates 56 and up are shifted up instead.
constexpr std::uint8_t INC_STEPS[3][4][8] = {
    {{0, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 0}},
    {{0, 1, 0, 1, 0, 1, 0, 1}, {0, 1, 0, 1, 1, 1, 0, 1}, {0, 1, 1, 1, 0, 1, 1, 1}, {0, 1, 1, 1, 1, 1, 1, 1}},
    {{1, 1, 1, 1, 1, 1, 1, 1}, {2, 2, 1, 1, 1, 1, 1, 1}, {2, 2, 1, 1, 2, 2, 1, 1}, {2, 2, 2, 2, 2, 2, 1, 1}}};
constexpr std::uint8_t INC_ROW[16] = {0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2};
constexpr int INC_SHIFT[16] = {0, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 0, -1, -2};

constexpr int LEVEL_MAX = 0x1ff;
constexpr std::uint8_t KEY_NORMAL = 1, KEY_DRUM = 2;

// An envelope output of C00h or more (in 1/256ths of an octave) makes an
// operator's magnitude 0 whatever its phase: such an operator puts out only
// its sign. Envelopes are held there, and the half waves that are silent
// (0x1000 in the chip) are that level too: the tables stay small.
constexpr int FLOOR = 0xc00;

// Where a wave's negative half reads the power table: the second half of
// it holds the magnitudes inverted (the chip's sign is a one's complement).
constexpr int NEGATIVE = 2 * FLOOR + 1;

struct Tables {
    // Per waveform and 10-bit phase: the log-sine level, NEGATIVE added on
    // the negative half.
    std::uint16_t wave[4][1024] = {};
    // Per level (log-sine plus envelope, each at most FLOOR), and again
    // inverted: the output.
    std::int16_t power[2 * NEGATIVE] = {};
};

Tables makeTables() {
    Tables t;
    for (int p = 0; p < 1024; ++p) {
        const std::uint16_t rising = LOG_SIN[p & 0xff], mirrored = LOG_SIN[(p & 0xff) ^ 0xff];
        const std::uint16_t half = (p & 0x100) ? mirrored : rising;
        const bool second = p & 0x200;
        t.wave[0][p] = std::uint16_t(half + (second ? NEGATIVE : 0));  // sine
        t.wave[1][p] = second ? std::uint16_t(FLOOR) : half;           // half sine
        t.wave[2][p] = half;                                           // absolute sine
        t.wave[3][p] = (p & 0x100) ? std::uint16_t(FLOOR) : rising;    // quarter sines, rising
    }
    for (int level = 0; level < NEGATIVE; ++level) {
        const int magnitude = level < FLOOR ? ((EXP[(level & 0xff) ^ 0xff] | 0x400) << 1) >> (level >> 8) : 0;
        t.power[level] = std::int16_t(magnitude);
        t.power[NEGATIVE + level] = std::int16_t(~magnitude);
    }
    return t;
}

// The tables, made at their first use: as data they would be a third of
// the page's download, and they take a few microseconds to make.
const Tables& tables() {
    static const Tables made = makeTables();
    return made;
}

// An operator's output for a wave's table entry and an envelope (at most FLOOR).
inline int operatorOut(const std::int16_t* power, unsigned entry, int envelope) {
    return power[entry + unsigned(envelope)];
}

// --- the noise register: a 23-bit Galois LFSR, stepped once a sample ---

constexpr std::uint32_t noiseStep(std::uint32_t noise) { return (noise & 1) ? (noise ^ 0x800302) >> 1 : noise >> 1; }

// The register runs through all 2^23 - 1 values but 0 (it never holds 0)
// before it repeats.
constexpr std::uint64_t NOISE_PERIOD = (1u << 23) - 1;

// NOISE_JUMPS.image[k][b]: the register after 2^k steps from the register
// holding bit b alone (the step is linear, so any register's jump is the
// XOR of those of its bits).
struct NoiseJumps {
    std::uint32_t image[23][23] = {};
};

constexpr std::uint32_t applyJump(const std::uint32_t (&image)[23], std::uint32_t noise) {
    std::uint32_t result = 0;
    for (int b = 0; b < 23; ++b)
        if (noise & (1u << b)) result ^= image[b];
    return result;
}

constexpr NoiseJumps makeNoiseJumps() {
    NoiseJumps j;
    for (int b = 0; b < 23; ++b) j.image[0][b] = noiseStep(1u << b);
    for (int k = 1; k < 23; ++k)
        for (int b = 0; b < 23; ++b) j.image[k][b] = applyJump(j.image[k - 1], j.image[k - 1][b]);
    return j;
}

constexpr NoiseJumps NOISE_JUMPS = makeNoiseJumps();

std::uint32_t noiseAfter(std::uint32_t noise, std::uint64_t steps) {
    steps %= NOISE_PERIOD;
    for (int k = 0; steps != 0; ++k, steps >>= 1)
        if (steps & 1) noise = applyJump(NOISE_JUMPS.image[k], noise);
    return noise;
}

// --- where the operators are ---

// Register offset (low five bits) to operator, -1 for none.
constexpr int OPERATOR_AT[32] = {0,  1,  2,  3,  4,  5,  -1, -1, 6,  7,  8,  9,  10, 11, -1, -1,
                                 12, 13, 14, 15, 16, 17, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};

// A channel's modulator; its carrier is three further on.
constexpr int modulatorOf(int channel) { return channel / 3 * 6 + channel % 3; }
constexpr int channelOf(int op) { return op / 6 * 3 + op % 3; }

// The rhythm instruments' operators.
constexpr int BASS_DRUM_1 = 12, HIGH_HAT = 13, TOM_TOM = 14, BASS_DRUM_2 = 15, SNARE = 16, TOP_CYMBAL = 17;

// The longest stretch rendered at once (the mix buffer on the stack).
constexpr std::size_t MAX_STRETCH = 1024;

// --- the voice loops ---

// A stretch's sum: each sample's, and what every one of them has besides.
struct Mix {
    std::int32_t* at;
    std::int32_t all;
};

// One operator as a loop sees it.
struct Lane {
    std::uint32_t phase, step;
    int out, prevOut;
    const std::uint16_t* wave;
    const std::int16_t* power;
    int envelope;
};

// A two-operator voice, sample by sample. ADDITIVE: both operators are
// heard (else the modulator's output moves the carrier's phase). DELAYED:
// the carrier is heard one sample late (voices 7-9). FEEDBACK: the
// modulator's last two outputs move its own phase.
template <bool ADDITIVE, bool DELAYED, bool FEEDBACK>
void voiceLoop(Lane& m, Lane& c, int feedbackShift, Mix& mix, int n) {
    std::uint32_t pm = m.phase, pc = c.phase;
    const std::uint32_t sm = m.step, sc = c.step;
    int om = m.out, prev = m.prevOut, oc = c.out;
    const std::uint16_t* wm = m.wave;
    const std::uint16_t* wc = c.wave;
    const std::int16_t* power = m.power;
    const int em = m.envelope, ec = c.envelope;
    for (int i = 0; i < n; ++i) {
        const int feedback = FEEDBACK ? (prev + om) >> feedbackShift : 0;
        prev = om;
        pm += sm;
        om = operatorOut(power, wm[((pm >> 9) + unsigned(feedback)) & 0x3ff], em);
        if (DELAYED) mix.at[i] += oc + (ADDITIVE ? om : 0);
        pc += sc;
        oc = operatorOut(power, wc[((pc >> 9) + unsigned(ADDITIVE ? 0 : om)) & 0x3ff], ec);
        if (!DELAYED) mix.at[i] += oc + (ADDITIVE ? om : 0);
    }
    m.phase = pm;
    m.out = om;
    m.prevOut = prev;
    c.phase = pc;
    c.out = oc;
}

// A voice whose operators are both at the floor, and whose modulator's
// output does not feed back on itself: each output is its sign alone, -1
// on the negative half of a sine (M_SIGNED, C_SIGNED: the operator's wave
// has one), and every sample is a function of the phases alone.
template <bool ADDITIVE, bool M_SIGNED, bool C_SIGNED>
struct QuietVoice {
    std::uint32_t pm, pc, sm, sc;  // the phases of the sample, and their steps

    int mod() const { return M_SIGNED ? -int((pm >> 18) & 1) : 0; }
    int car() const { return C_SIGNED ? -int((((pc >> 9) + unsigned(ADDITIVE ? 0 : mod())) >> 9) & 1) : 0; }
    void next() {
        pm += sm;
        pc += sc;
    }
    // Whether neither sign changes over this sample and the n - 1 after it:
    // neither phase crosses a half wave (the carrier's moved by the
    // modulator's -1, which is a step of one in its top ten bits).
    bool steady(int n) const {
        const auto stays = [n](std::uint32_t phase, std::uint32_t step) {
            return (phase & 0x3ffff) + std::uint64_t(n - 1) * step < 0x40000;
        };
        if (M_SIGNED && !stays(pm, sm)) return false;
        return !C_SIGNED || stays(pc - ((ADDITIVE || mod() == 0) ? 0 : 0x200), sc);
    }
};

template <bool ADDITIVE, bool DELAYED, bool M_SIGNED, bool C_SIGNED>
void quietLoop(Lane& m, Lane& c, Mix& mix, int n) {
    using Voice = QuietVoice<ADDITIVE, M_SIGNED, C_SIGNED>;
    const Voice first{m.phase + m.step, c.phase + c.step, m.step, c.step};
    // The carrier of a delayed voice is heard one sample late: what it put
    // out last (loud or not) first.
    if (DELAYED) mix.at[0] += c.out;
    if (first.steady(n)) {
        // The same two signs all through (a voice at rest mostly is).
        mix.all += first.car() + (ADDITIVE ? first.mod() : 0);
        if (DELAYED) mix.at[0] -= first.car();
    } else {
        Voice v = first;
        if (DELAYED) {
            for (int i = 1; i < n; ++i, v.next()) mix.at[i] += v.car();
            v = first;
            if (ADDITIVE)
                for (int i = 0; i < n; ++i, v.next()) mix.at[i] += v.mod();
        } else {
            for (int i = 0; i < n; ++i, v.next()) mix.at[i] += v.car() + (ADDITIVE ? v.mod() : 0);
        }
    }
    // Where both end, and the modulator's last two outputs (its feedback
    // when it is heard again).
    Voice last{m.phase + std::uint32_t(n - 1) * m.step, c.phase + std::uint32_t(n - 1) * c.step, m.step, c.step};
    m.prevOut = n >= 2 ? last.mod() : m.out;
    last.next();
    m.out = last.mod();
    c.out = last.car();
    m.phase = last.pm;
    c.phase = last.pc;
}

using VoiceLoop = void (*)(Lane&, Lane&, int, Mix&, int);
using QuietLoop = void (*)(Lane&, Lane&, Mix&, int);

constexpr VoiceLoop VOICE_LOOPS[8] = {voiceLoop<false, false, false>, voiceLoop<false, false, true>,
                                      voiceLoop<false, true, false>,  voiceLoop<false, true, true>,
                                      voiceLoop<true, false, false>,  voiceLoop<true, false, true>,
                                      voiceLoop<true, true, false>,   voiceLoop<true, true, true>};

constexpr QuietLoop QUIET_LOOPS[16] = {
    quietLoop<false, false, false, false>, quietLoop<false, false, false, true>, quietLoop<false, false, true, false>,
    quietLoop<false, false, true, true>,   quietLoop<false, true, false, false>, quietLoop<false, true, false, true>,
    quietLoop<false, true, true, false>,   quietLoop<false, true, true, true>,   quietLoop<true, false, false, false>,
    quietLoop<true, false, false, true>,   quietLoop<true, false, true, false>,  quietLoop<true, false, true, true>,
    quietLoop<true, true, false, false>,   quietLoop<true, true, false, true>,   quietLoop<true, true, true, false>,
    quietLoop<true, true, true, true>};

// The sum as the chip puts it out: clipped to 16 bits.
void clip(const std::int32_t* __restrict samples, std::int32_t all, std::int16_t* __restrict out, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) out[i] = std::int16_t(std::clamp(samples[i] + all, -32768, 32767));
}

}  // namespace

// --- register writes ---

void Opl2::write(std::uint8_t reg, std::uint8_t value) {
    switch (reg & 0xf0) {
    case 0x00:
        if (reg == 0x08) noteSelect_ = value & 0x40;
        break;
    case 0x20:
    case 0x30:
    case 0x40:
    case 0x50:
    case 0x60:
    case 0x70:
    case 0x80:
    case 0x90:
    case 0xe0:
    case 0xf0:
        if (const int op = OPERATOR_AT[reg & 0x1f]; op >= 0) writeOperator(op, reg & 0xe0, value);
        break;
    case 0xa0:
    case 0xb0:
    case 0xc0:
        if (reg == 0xbd) writeRhythm(value);
        else if ((reg & 0x0f) < 9) writeChannel(reg & 0x0f, reg & 0xf0, value);
        break;
    default:
        break;
    }
}

void Opl2::writeOperator(int index, std::uint8_t reg, std::uint8_t value) {
    Operator& op = op_[index];
    switch (reg) {
    case 0x20:
        op.tremolo = value & 0x80;
        op.vibrato = value & 0x40;
        op.sustained = value & 0x20;
        op.keyScaleRate = value & 0x10;
        op.multiple = value & 0x0f;
        noteLfoUse();
        break;
    case 0x40:
        op.keyScaleLevel = value >> 6;
        op.totalLevel = value & 0x3f;
        break;
    case 0x60:
        op.attackRate = value >> 4;
        op.decayRate = value & 0x0f;
        break;
    case 0x80:
        op.sustainLevel = std::int16_t((value >> 4 == 0x0f ? 0x1f : value >> 4) << 4);
        op.releaseRate = value & 0x0f;
        break;
    default:  // E0h
        op.wave = value & 0x03;
        break;
    }
    refresh(index);
}

void Opl2::writeChannel(int channel, std::uint8_t reg, std::uint8_t value) {
    Channel& ch = channel_[channel];
    const int m = modulatorOf(channel);
    switch (reg) {
    case 0xa0:
    case 0xb0:
        if (reg == 0xa0) {
            ch.fnumber = std::uint16_t((ch.fnumber & 0x300) | value);
        } else {
            ch.fnumber = std::uint16_t((ch.fnumber & 0xff) | ((value & 0x03) << 8));
            ch.block = (value >> 2) & 0x07;
        }
        ch.keyScale = std::uint8_t((ch.block << 1) | ((ch.fnumber >> (noteSelect_ ? 8 : 9)) & 1));
        refresh(m);
        refresh(m + 3);
        if (reg == 0xb0) {
            if (value & 0x20) {
                keyOn(m, KEY_NORMAL);
                keyOn(m + 3, KEY_NORMAL);
            } else {
                keyOff(m, KEY_NORMAL);
                keyOff(m + 3, KEY_NORMAL);
            }
        }
        break;
    default:  // C0h
        ch.feedback = (value >> 1) & 0x07;
        ch.additive = value & 0x01;
        break;
    }
}

void Opl2::writeRhythm(std::uint8_t value) {
    tremoloShift_ = (value & 0x80) ? 2 : 4;
    vibratoShift_ = (value & 0x40) ? 0 : 1;
    rhythm_ = value & 0x3f;
    for (int i = 0; i < 18; ++i)
        if (op_[i].vibrato) op_[i].step = phaseStep(i);
    if (rhythm_ & 0x20) {
        const auto key = [&](int op, int bit) {
            if (rhythm_ & bit) keyOn(op, KEY_DRUM);
            else keyOff(op, KEY_DRUM);
        };
        key(HIGH_HAT, 0x01);
        key(TOP_CYMBAL, 0x02);
        key(TOM_TOM, 0x04);
        key(SNARE, 0x08);
        key(BASS_DRUM_1, 0x10);
        key(BASS_DRUM_2, 0x10);
    } else {
        for (int op = BASS_DRUM_1; op <= TOP_CYMBAL; ++op) keyOff(op, KEY_DRUM);
    }
}

void Opl2::keyOn(int index, std::uint8_t type) {
    Operator& op = op_[index];
    if (!op.key) {
        op.stage = ATTACK;
        if (envelopeRate(index) >> 2 == 0x0f) {
            op.stage = DECAY;
            op.level = 0;
        }
        op.phase = 0;
    }
    op.key |= type;
    refresh(index);
}

void Opl2::keyOff(int index, std::uint8_t type) {
    Operator& op = op_[index];
    if (op.key) {
        op.key &= std::uint8_t(~type);
        if (!op.key) op.stage = RELEASE;
    }
    refresh(index);
}

void Opl2::noteLfoUse() {
    anyTremolo_ = anyVibrato_ = false;
    for (const Operator& op : op_) {
        anyTremolo_ = anyTremolo_ || op.tremolo;
        anyVibrato_ = anyVibrato_ || op.vibrato;
    }
}

// --- what follows from the registers ---

void Opl2::refresh(int index) {
    Operator& op = op_[index];
    const Channel& ch = channel_[channelOf(index)];
    int keyScale = (KEY_SCALE_LEVEL[ch.fnumber >> 6] << 2) - ((8 - ch.block) << 5);
    keyScale = std::max(keyScale, 0);
    op.attenuation = std::uint16_t((op.totalLevel << 2) + (keyScale >> KEY_SCALE_SHIFT[op.keyScaleLevel]));
    op.rate = envelopeRate(index);
    op.step = phaseStep(index);
    op.nextEvent = nextEnvelopeEvent(index, now_);
}

std::uint8_t Opl2::envelopeRate(int index) const {
    const Operator& op = op_[index];
    std::uint8_t rate = op.attackRate;  // also while off
    if (op.stage == DECAY) rate = op.decayRate;
    if (op.stage == SUSTAIN || op.stage == RELEASE) rate = op.releaseRate;
    if (rate == 0) return 0;
    const int keyScale = channel_[channelOf(index)].keyScale;
    return std::uint8_t(std::min(rate * 4 + (op.keyScaleRate ? keyScale : keyScale >> 2), 60));
}

std::uint32_t Opl2::phaseStep(int index) const {
    const Operator& op = op_[index];
    const Channel& ch = channel_[channelOf(index)];
    std::uint32_t fnumber = ch.fnumber;
    if (op.vibrato) {
        int range = (fnumber >> 7) & 7;
        if (!(vibratoPosition_ & 3)) range = 0;
        else if (vibratoPosition_ & 1) range >>= 1;
        range >>= vibratoShift_;
        if (vibratoPosition_ & 4) range = -range;
        fnumber = std::uint32_t(int(fnumber) + range);
    }
    return (((fnumber << ch.block) >> 1) * MULTIPLE[op.multiple]) >> 1;
}

// --- the envelope ---

namespace {

// The increment of an envelope at `rate` on the sample `sample`.
int envelopeIncrement(int rate, std::uint64_t sample) {
    const int high = rate >> 2;
    const int shift = INC_SHIFT[high];
    const std::uint8_t* steps = INC_STEPS[INC_ROW[high]][rate & 3];
    if (shift > 0) return (sample & ((std::uint64_t(1) << shift) - 1)) ? 0 : steps[(sample >> shift) & 7];
    return steps[sample & 7] << -shift;
}

// The first sample from `from` on whose increment at `rate` is not 0.
std::uint64_t nextIncrement(int rate, std::uint64_t from) {
    const int high = rate >> 2;
    if (high == 0) return ~std::uint64_t(0);
    const int shift = std::max(INC_SHIFT[high], 0);
    const std::uint64_t period = std::uint64_t(1) << shift;
    std::uint64_t sample = (from + period - 1) & ~(period - 1);
    for (int k = 0; k < 8 && envelopeIncrement(rate, sample) == 0; ++k) sample += period;
    return sample;
}

}  // namespace

std::uint64_t Opl2::nextEnvelopeEvent(int index, std::uint64_t from) const {
    const Operator& op = op_[index];
    switch (op.stage) {
    case OFF:
        return NEVER;
    case ATTACK:
        if (op.level == 0) return from;
        break;
    case DECAY:
        if (op.level >= op.sustainLevel) return from;
        break;
    case SUSTAIN:
        if (op.sustained) return NEVER;
        [[fallthrough]];
    case RELEASE:
        if (op.level >= LEVEL_MAX) return from;
        break;
    }
    return nextIncrement(op.rate, from);
}

void Opl2::stepEnvelope(int index, std::uint64_t sample) {
    Operator& op = op_[index];
    const int increment = envelopeIncrement(op.rate, sample);
    switch (op.stage) {
    case OFF:
        op.level = LEVEL_MAX;
        break;
    case ATTACK:
        if (op.level == 0) {
            op.stage = DECAY;
            op.rate = envelopeRate(index);
        } else {
            op.level = std::int16_t(std::max(op.level + ((~op.level * increment) >> 3), 0));
        }
        break;
    case DECAY:
        if (op.level >= op.sustainLevel) {
            op.stage = SUSTAIN;
            op.rate = envelopeRate(index);
        } else {
            op.level = std::int16_t(op.level + increment);
        }
        break;
    case SUSTAIN:
        if (op.sustained) break;
        [[fallthrough]];
    case RELEASE:
        if (op.level >= LEVEL_MAX) {
            op.stage = OFF;
            op.level = LEVEL_MAX;
            op.rate = envelopeRate(index);
        } else {
            op.level = std::int16_t(op.level + increment);
        }
        break;
    }
}

int Opl2::envelopeOut(const Operator& op) const {
    return std::min((op.level + op.attenuation + (op.tremolo ? tremolo_ : 0)) << 3, FLOOR);
}

// --- the output ---

namespace {
std::uint8_t tremoloAt(std::uint8_t position, std::uint8_t shift) {
    return std::uint8_t((position < 105 ? position : 210 - position) >> shift);
}
}  // namespace

void Opl2::generate(std::int16_t* out, std::size_t count) {
    std::array<std::int32_t, MAX_STRETCH> samples;
    while (count > 0) {
        const std::size_t n = stretchLength(std::min(count, MAX_STRETCH));
        std::fill_n(samples.begin(), n, 0);
        std::int32_t all = 0;
        renderStretch(samples.data(), all, int(n));
        endStretch(int(n));
        clip(samples.data(), all, out, n);
        out += n;
        count -= n;
    }
}

// The samples from now on over which no envelope, tremolo or vibrato changes,
// but at the end of the last.
std::size_t Opl2::stretchLength(std::size_t limit) const {
    // After a write to BDh the tremolo keeps its old depth for one sample.
    if (tremolo_ != tremoloAt(tremoloPosition_, tremoloShift_)) return 1;
    std::uint64_t n = limit;
    if (anyTremolo_) n = std::min<std::uint64_t>(n, 64 - (now_ & 63));
    if (anyVibrato_) n = std::min<std::uint64_t>(n, 1024 - (now_ & 1023));
    for (const Operator& op : op_) {
        if (op.nextEvent - now_ >= n) continue;  // (NEVER is never less)
        // An envelope at the floor that only falls further is not heard
        // over the stretch: its steps are made at the end.
        if (op.stage != ATTACK && envelopeOut(op) == FLOOR) continue;
        n = op.nextEvent - now_ + 1;
    }
    return std::size_t(n);
}

void Opl2::renderStretch(std::int32_t* samples, std::int32_t& all, int n) {
    const bool drums = rhythm_ & 0x20;
    for (int ch = 0; ch < (drums ? 6 : 9); ++ch) renderVoice(ch, samples, all, n);
    if (drums) renderRhythm(samples, n);
}

void Opl2::renderVoice(int channel, std::int32_t* samples, std::int32_t& all, int n) {
    Operator& m = op_[modulatorOf(channel)];
    Operator& c = op_[modulatorOf(channel) + 3];
    const Channel& ch = channel_[channel];
    const Tables& t = tables();
    Lane lm{m.phase, m.step, m.out, m.prevOut, t.wave[m.wave], t.power, envelopeOut(m)};
    Lane lc{c.phase, c.step, c.out, c.prevOut, t.wave[c.wave], t.power, envelopeOut(c)};
    const bool delayed = channel >= 6;
    Mix mix{samples, 0};
    if (lm.envelope == FLOOR && lc.envelope == FLOOR && (ch.feedback == 0 || m.wave != 0)) {
        QUIET_LOOPS[ch.additive * 8 + delayed * 4 + (m.wave == 0) * 2 + (c.wave == 0)](lm, lc, mix, n);
    } else {
        VOICE_LOOPS[ch.additive * 4 + delayed * 2 + (ch.feedback != 0)](lm, lc, 9 - ch.feedback, mix, n);
    }
    all += mix.all;
    m.phase = lm.phase;
    m.out = std::int16_t(lm.out);
    m.prevOut = std::int16_t(lm.prevOut);
    c.phase = lc.phase;
    c.out = std::int16_t(lc.out);
}

// Voices 7-9 as the five rhythm instruments. The high hat, snare and top
// cymbal take their phases from bits of the high hat's and the top cymbal's
// phase generators, and of the noise register; the tom-tom is a plain
// operator, the bass drum a voice. Sample by sample, in the chip's order.
void Opl2::renderRhythm(std::int32_t* samples, int n) {
    noise_ = noiseAfter(noise_, noiseDue_);
    noiseDue_ = 0;
    Operator& bm = op_[BASS_DRUM_1];
    Operator& hh = op_[HIGH_HAT];
    Operator& tt = op_[TOM_TOM];
    Operator& bc = op_[BASS_DRUM_2];
    Operator& sd = op_[SNARE];
    Operator& tc = op_[TOP_CYMBAL];
    const Tables& t = tables();
    const std::int16_t* power = t.power;
    const std::uint16_t* wbm = t.wave[bm.wave];
    const std::uint16_t* whh = t.wave[hh.wave];
    const std::uint16_t* wtt = t.wave[tt.wave];
    const std::uint16_t* wbc = t.wave[bc.wave];
    const std::uint16_t* wsd = t.wave[sd.wave];
    const std::uint16_t* wtc = t.wave[tc.wave];
    const int ebm = envelopeOut(bm), ehh = envelopeOut(hh), ett = envelopeOut(tt);
    const int ebc = envelopeOut(bc), esd = envelopeOut(sd), etc = envelopeOut(tc);
    const int feedback = channel_[6].feedback;
    const bool additive = channel_[6].additive;
    const auto cymbalBit = [](unsigned hat, unsigned cymbal) {
        return ((hat & 0x08) | (((hat >> 5) ^ hat) & 0x04) | (((cymbal >> 2) ^ cymbal) & 0x08)) ? 1u : 0u;
    };
    for (int i = 0; i < n; ++i) {
        const int fb = feedback ? (bm.prevOut + bm.out) >> (9 - feedback) : 0;
        bm.prevOut = bm.out;
        hh.prevOut = hh.out;
        tt.prevOut = tt.out;
        bm.phase += bm.step;
        hh.phase += hh.step;
        tt.phase += tt.step;
        bm.out = std::int16_t(operatorOut(power, wbm[((bm.phase >> 9) + unsigned(fb)) & 0x3ff], ebm));
        const unsigned hat = (hh.phase >> 9) & 0x3ff;
        unsigned bit = cymbalBit(hat, (tc.phase >> 9) & 0x3ff);  // the cymbal's phase of the last sample
        const unsigned noise = noise_ & 1;
        hh.out = std::int16_t(operatorOut(power, whh[(bit << 9) | (0x34u << ((bit ^ noise) << 1))], ehh));
        tt.out = std::int16_t(operatorOut(power, wtt[(tt.phase >> 9) & 0x3ff], ett));
        samples[i] += 2 * (bc.out + hh.out + sd.out + tt.out + tc.out);
        bc.phase += bc.step;
        sd.phase += sd.step;
        tc.phase += tc.step;
        bc.out =
            std::int16_t(operatorOut(power, wbc[((bc.phase >> 9) + unsigned(additive ? 0 : bm.out)) & 0x3ff], ebc));
        bit = cymbalBit(hat, (tc.phase >> 9) & 0x3ff);
        sd.out = std::int16_t(operatorOut(power, wsd[((0x100u << ((hat >> 8) & 1)) ^ (noise << 8)) & 0x3ff], esd));
        tc.out = std::int16_t(operatorOut(power, wtc[0x100 | (bit << 9)], etc));
        noise_ = noiseStep(noise_);
    }
}

// The end of the stretch's last sample: the envelopes due there step, and
// the counters move on as they did at the end of each sample.
void Opl2::endStretch(int n) {
    const std::uint64_t from = now_, last = now_ + std::uint64_t(n) - 1;
    now_ += std::uint64_t(n);
    for (int i = 0; i < 18; ++i) {
        for (std::uint64_t& at = op_[i].nextEvent; at <= last;) {
            stepEnvelope(i, at);
            at = nextEnvelopeEvent(i, at + 1);
        }
    }
    tremoloPosition_ = std::uint8_t((tremoloPosition_ + ((now_ >> 6) - (from >> 6)) % 210) % 210);
    tremolo_ = tremoloAt(tremoloPosition_, tremoloShift_);
    if (const std::uint64_t steps = (now_ >> 10) - (from >> 10); steps != 0) {
        vibratoPosition_ = std::uint8_t((vibratoPosition_ + steps) & 7);
        if (anyVibrato_)
            for (int i = 0; i < 18; ++i)
                if (op_[i].vibrato) op_[i].step = phaseStep(i);
    }
    if (!(rhythm_ & 0x20)) noiseDue_ += std::uint64_t(n);
}

}  // namespace retrace
