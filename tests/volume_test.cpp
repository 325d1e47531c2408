// SPDX-License-Identifier: GPL-2.0-or-later
// The volume control of the audio device: samples scaled, rounded to the
// nearest, with full level and silence at the ends.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "app/key_names.hpp"
#include "cli/command_line.hpp"
#include "failure/failure.hpp"
#include "host/sdl/sdl_audio.hpp"

namespace retrace {
namespace {

// Checks volume in two halves: applyVolume run on raw 16-bit samples against worked tables, and
// parseCommandLine turning arguments into the sound.volume percent.
TEST(Volume, ScalesSamplesToThePercentRoundingToTheNearest) {
    const std::vector<std::int16_t> in{0, 1, -1, 2, -2, 3, 100, -100, 32767, -32768};
    struct Case {
        int volume;
        std::vector<std::int16_t> out;
    };
    // Exact halves go away from zero, the same for both signs: at 50 percent 3 gives 1.5 and so 2,
    // and -1 gives -0.5 and so -1.
    const Case cases[] = {
        {100, in},
        {50, {0, 1, -1, 1, -1, 2, 50, -50, 16384, -16384}},
        {25, {0, 0, 0, 1, -1, 1, 25, -25, 8192, -8192}},
        {1, {0, 0, 0, 0, 0, 0, 1, -1, 328, -328}},
        {0, std::vector<std::int16_t>(in.size(), 0)},
    };
    for (const Case& c : cases) {
        // applyVolume overwrites its buffer, so each case needs a fresh copy of the input.
        std::vector<std::int16_t> samples = in;
        applyVolume(samples.data(), samples.size(), c.volume);
        EXPECT_EQ(samples, c.out) << "volume " << c.volume;
    }
}

TEST(Volume, OptionAndSettingReachTheSound) {
    const SdlBindingNames names;
    auto parse = [&names](std::vector<std::string> args) { return parseCommandLine(args, names); };
    EXPECT_EQ(parse({}).sound.volume, 100);
    EXPECT_EQ(parse({"--volume", "35"}).sound.volume, 35);
    // Zero must survive as a real setting, distinct from the default of 100 that an absent option
    // gives.
    EXPECT_EQ(parse({"--set", "volume=0"}).sound.volume, 0);
    EXPECT_THROW(parse({"--volume", "101"}), Refusal);
}

}  // namespace
}  // namespace retrace
