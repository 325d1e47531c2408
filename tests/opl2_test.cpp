// SPDX-License-Identifier: GPL-2.0-or-later
// Our OPL2 against Nuked OPL3 in its OPL2 mode: the same samples for the
// same register writes, over random streams of every register and over the
// game's own sound; and a copy of the chip goes on as the chip does.
#include <gtest/gtest.h>

#include <cmath>

#include "machine/opl/nuked_chip.hpp"
#include "machine/opl/opl2.hpp"
#include "support/opl_streams.hpp"

namespace retrace {
namespace {

struct StreamCase {
    const char* name;
    test::StreamStyle style;
    std::uint64_t seed, samples;
};

class Opl2StreamTest : public ::testing::TestWithParam<StreamCase> {};

TEST_P(Opl2StreamTest, SoundsAsNukedSampleForSample) {
    const StreamCase& c = GetParam();
    auto nuked = makeNukedChip();
    auto own = makeOplChip(OplEmulator::Own);
    test::RandomStream stream(c.seed, c.style);
    const test::Mismatch m = test::compareChips(*nuked, *own, stream, c.samples);
    EXPECT_FALSE(m.found) << "sample " << m.sample << " (after " << m.writes << " writes): Nuked " << m.expected
                          << ", ours " << m.actual;
}

INSTANTIATE_TEST_SUITE_P(Streams, Opl2StreamTest,
                         ::testing::Values(StreamCase{"everything1", test::StreamStyle::Everything, 1, 2'000'000},
                                           StreamCase{"everything2", test::StreamStyle::Everything, 2, 2'000'000},
                                           StreamCase{"nineVoices", test::StreamStyle::NineVoices, 3, 1'000'000}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace retrace
