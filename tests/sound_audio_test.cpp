// SPDX-License-Identifier: GPL-2.0-or-later
// The audio device through SDL's dummy driver: it opens, plays the chip's
// blocks paced like refreshes without underruns once started, pauses while
// frozen, and a missing device leaves the game running silent with one line.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "app/sound_setup.hpp"
#include "capture/dro_writer.hpp"
#include "host/sdl/sdl_audio.hpp"
#include "support/app_run.hpp"
#include "support/game_fixture.hpp"
#include "support/sound_support.hpp"

namespace retrace {
namespace {

// Two of the three tests pick SDL's driver through an environment variable held for one scope; the
// guard has to come before the SdlAudio it steers, since the variable must be set when the device
// opens. The first test feeds the device directly with generated blocks, while the other two go
// through attachSound and judge it by what it prints on stderr.
struct AudioDriver {
    explicit AudioDriver(const char* name) { setenv("SDL_AUDIODRIVER", name, 1); }
    ~AudioDriver() { unsetenv("SDL_AUDIODRIVER"); }
};

TEST(SdlAudio, PlaysRefreshBlocksAndFreezes) {
    AudioDriver driver("dummy");
    SdlAudio audio;
    SdlAudioStats s = audio.stats();
    EXPECT_GT(s.rate, 0);
    EXPECT_GE(s.channels, 1);
    std::vector<std::int16_t> block(710);
    // A square wave that flips every 40 samples: samples 0-39 are -3000, 40-79 are 3000, and so
    // on.
    for (std::size_t i = 0; i < block.size(); ++i) block[i] = std::int16_t(3000 * ((i / 40) % 2 ? 1 : -1));
    // Index of the next sample in the whole stream; refresh advances it by each block's length, so
    // the blocks join without gap or overlap.
    std::int64_t first = 0;
    auto refresh = [&](std::size_t n) {
        audio.samplesRendered(first, block.data(), n);
        first += std::int64_t(n);
    };
    // Deadlines are added up from one start, so a late wake-up shortens the next sleep instead of
    // slowing the whole run.
    auto next = std::chrono::steady_clock::now();
    for (int r = 0; r < 70; ++r) {  // one second, paced like the refreshes
        next += std::chrono::nanoseconds(14'268'500);
        // One 710 and two 709 blocks average 709.33 samples per refresh; 710 is also the buffer's
        // full size.
        refresh(r % 3 ? 709 : 710);
        std::this_thread::sleep_until(next);
    }
    // Frozen: the device stops and nothing is counted as an underrun.
    audio.setFrozen(true);
    // The baseline is read after freezing, so underruns from the paced second don't count here.
    std::int64_t before = audio.stats().underruns;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(audio.stats().underruns, before);
    audio.setFrozen(false);
    EXPECT_EQ(audio.describe().rfind("dummy, ", 0), 0u) << audio.describe();
}

TEST(SdlAudio, NoDeviceIsReportedAndTheRunGoesOnSilent) {
    AudioDriver driver("no-such-driver");
    EXPECT_THROW(SdlAudio(), NoAudioError);

    test::TempDir dir;
    SoundOptions o;
    o.audioDevice = true;
    o.settings.droPath = dir.file("x.dro");
    testing::internal::CaptureStderr();
    {
        MachineConfig config = test::TestGame::defaultConfig();
        config.refreshLimit = 100;
        Machine machine(config);
        HeadlessHost host;
        machine.attachHost(&host);
        Game game(machine);
        auto sound = attachSound(machine, o);
        machine.start();
        runProgram(game);
        // Finishing inside this block means the capture is closed off before stderr and the DRO
        // are read below.
        sound->finish();
    }
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.rfind("retrace: no sound: ", 0), 0u) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    test::DroPlayback dro = test::playDro(*o.settings.droPath, std::nullopt);
    EXPECT_TRUE(dro.allConsumed);
    // The last instant of 100 refreshes is one dot before the hundredth ends, as dots count from
    // 0.
    EXPECT_EQ(dro.headerMs, std::uint32_t(droMilliseconds(100 * DOTS_PER_REFRESH - 1)));
}

TEST(SdlAudio, NoSoundGivenPrintsOnlyWhenVerbose) {
    for (bool verbose : {false, true}) {
        Machine machine;
        SoundOptions o;
        o.settings.device = false;
        o.verbose = verbose;
        testing::internal::CaptureStderr();
        attachSound(machine, o)->finish();
        std::string err = testing::internal::GetCapturedStderr();
        // Comparing two bools checks both directions: the line must appear when verbose and be
        // absent otherwise.
        EXPECT_EQ(err.find("retrace: no sound: --no-sound given\n") != std::string::npos, verbose) << err;
    }
}

}  // namespace
}  // namespace retrace
