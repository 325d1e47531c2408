// SPDX-License-Identifier: GPL-2.0-or-later
// The program's sound captures end to end: a game played headless, its WAV,
// its DRO played back by AdPlug's own loader (and by adplay), and the files
// after each way out: the refresh limit, Escape, a kill, a full disk.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <numeric>
#include <thread>

#include "capture/dro_writer.hpp"
#include "support/app_run.hpp"
#include "support/sound_support.hpp"

namespace retrace {
namespace {

// Starts a game at once and keeps firing while sweeping left and right.
std::string playScript(int refreshes, bool escape) {
    std::string s = "seed 1\n20 type s\n";
    for (int r = 60; r + 80 < refreshes; r += 80)
        s += std::to_string(r) + " hold rshift ctrl\n" + std::to_string(r + 40) + " hold rshift alt\n";
    if (escape) s += std::to_string(refreshes - 10) + " type esc\n";
    return s;
}

double correlation(const std::vector<double>& a, const std::vector<double>& b) {
    std::size_t n = std::min(a.size(), b.size());
    double ma = std::accumulate(a.begin(), a.begin() + std::ptrdiff_t(n), 0.0) / double(n);
    double mb = std::accumulate(b.begin(), b.begin() + std::ptrdiff_t(n), 0.0) / double(n);
    double ab = 0, aa = 0, bb = 0;
    for (std::size_t i = 0; i < n; ++i) {
        ab += (a[i] - ma) * (b[i] - mb);
        aa += (a[i] - ma) * (a[i] - ma);
        bb += (b[i] - mb) * (b[i] - mb);
    }
    return ab / std::sqrt(aa * bb);
}

// The same sound, 10 ms window by window: a DRO places each write on its
// millisecond, so a note may start up to half a millisecond away.
void expectSoundsAlike(const std::vector<std::int16_t>& ours, const std::vector<std::int16_t>& theirs) {
    const std::size_t window = std::size_t(OPL_SAMPLE_RATE / 100);
    auto a = test::windowRms(ours, window), b = test::windowRms(theirs, window);
    ASSERT_GT(a.size(), 100u);
    EXPECT_NEAR(double(b.size()), double(a.size()), 1.0);
    EXPECT_GT(correlation(a, b), 0.99);
    double ea = test::rms(ours, 0, ours.size()), eb = test::rms(theirs, 0, std::min(ours.size(), theirs.size()));
    EXPECT_GT(ea, 500) << "the game was heard";
    EXPECT_NEAR(eb / ea, 1.0, 0.02);
}

// adplay's disk writer turns each delay into whole samples of its own, so
// its rendering runs a little fast (about 0.5 %), by an amount that varies
// with the delays. Each second of ours is matched against theirs at the
// best lag within 0.4 s.
void expectSoundsAlikeDrifting(const std::vector<std::int16_t>& ours, const std::vector<std::int16_t>& theirs) {
    const std::size_t window = std::size_t(OPL_SAMPLE_RATE / 100);
    auto a = test::windowRms(ours, window), b = test::windowRms(theirs, window);
    EXPECT_NEAR(double(b.size()) / double(a.size()), 1.0, 0.01);
    const std::ptrdiff_t segment = 100, reach = 40;
    double sum = 0;
    int counted = 0;
    for (std::ptrdiff_t at = reach; at + segment + reach <= std::ptrdiff_t(std::min(a.size(), b.size()));
         at += segment) {
        std::vector<double> sa(a.begin() + at, a.begin() + at + segment);
        if (*std::max_element(sa.begin(), sa.end()) < 100) continue;  // silence matches anything
        double best = -1;
        for (std::ptrdiff_t lag = -reach; lag <= reach; ++lag)
            best = std::max(best,
                            correlation(sa, std::vector<double>(b.begin() + at + lag, b.begin() + at + lag + segment)));
        sum += best;
        ++counted;
    }
    ASSERT_GT(counted, 20);
    EXPECT_GT(sum / counted, 0.95);
}

struct Captures {
    test::TempDir dir;
    std::string wav = dir.file("r.wav"), dro = dir.file("r.dro"), log = dir.file("r.log"),
                script = dir.file("play.txt");
    std::vector<std::string> args() const { return {"--wav", wav, "--dro", dro, "--opl-log", log}; }
};

std::uint32_t headerU32(const std::string& path, std::size_t at) {
    std::string b = test::readFile(path);
    if (b.size() < at + 4) return 0;
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | std::uint8_t(b[at + std::size_t(i)]);
    return v;
}

TEST(SoundEndToEnd, RefreshLimitRunAndItsDroPlayedBackByAdplug) {
    const int refreshes = 4200;  // a minute of play
    Captures c;
    test::writeFile(c.script, playScript(refreshes, false));
    auto args = c.args();
    for (std::string a : {"--headless", "--refreshes", "4200", "--input"}) args.push_back(a);
    args.push_back(c.script);
    test::RunResult r = test::runRetraceBinary(args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");

    const Dots end = refreshes * DOTS_PER_REFRESH - 1;
    test::WavData wav = test::readWav(c.wav);
    EXPECT_EQ(wav.rate, OPL_SAMPLE_RATE);
    EXPECT_EQ(wav.channels, 1);
    EXPECT_EQ(wav.frames, oplSamplesAt(end));

    test::DroPlayback dro = test::playDro(c.dro, OplEmulator::Nuked);
    ASSERT_TRUE(dro.loaded);
    EXPECT_TRUE(dro.allConsumed);
    EXPECT_EQ(dro.headerMs, std::uint32_t(droMilliseconds(end)));
    EXPECT_EQ(dro.songLength, dro.headerMs);
    expectSoundsAlike(wav.samples, dro.samples);

    // The log: every write, "REFRESH RR VV", refreshes in order; the DRO
    // holds those of them that reach OPL2 registers.
    auto lines = test::readLines(c.log);
    long last = 0;
    std::size_t opl2 = 0;
    std::set<int> registers(droCodemap().begin(), droCodemap().end());
    for (const auto& line : lines) {
        // std::regex would do, but GCC 12 warns falsely inside it under the sanitizers.
        long refresh = -1;
        char reg[3] = {}, value[3] = {}, rest = 0;
        ASSERT_EQ(std::sscanf(line.c_str(), "%ld %2[0-9A-F] %2[0-9A-F]%c", &refresh, reg, value, &rest), 3) << line;
        ASSERT_EQ(line, std::to_string(refresh) + " " + reg + " " + value);
        ASSERT_GE(refresh, last);
        ASSERT_LT(refresh, refreshes);
        last = refresh;
        opl2 += registers.count(std::stoi(reg, nullptr, 16));
    }
    EXPECT_GT(lines.size(), 1000u) << "the game made sounds";
    EXPECT_EQ(dro.headerPairs, headerU32(c.dro, 12));
    std::size_t pairs = (std::filesystem::file_size(c.dro) - DRO_HEADER_SIZE) / 2;
    EXPECT_EQ(pairs, dro.headerPairs);
    EXPECT_LT(opl2, pairs) << "delays are pairs too";

    // Debian's adplay renders the capture on its own (through CNemuopl).
    if (system("command -v adplay >/dev/null 2>&1") != 0) GTEST_SKIP() << "adplay is not installed";
    const std::string theirs = c.dir.file("adplay.wav");
    std::string command =
        "adplay -O disk -d '" + theirs + "' -e nuked --stereo --16bit -f 49716 -o -q '" + c.dro + "' >/dev/null 2>&1";
    ASSERT_EQ(system(command.c_str()), 0);
    test::WavData played = test::readWav(theirs);
    ASSERT_EQ(played.channels, 2);
    std::vector<std::int16_t> left;
    for (std::size_t i = 0; i < played.samples.size(); i += 2) left.push_back(played.samples[i]);
    expectSoundsAlikeDrifting(wav.samples, left);
}

// Escape on the attract screen after a game: a normal end, files complete
// up to the machine's last instant.
TEST(SoundEndToEnd, EscapeEndsWithCompleteFiles) {
    Captures c;
    test::writeFile(c.script, "seed 1\n50 type esc\n");
    auto args = c.args();
    for (std::string a : {"--headless", "--input"}) args.push_back(a);
    args.push_back(c.script);
    test::RunResult r = test::runRetraceBinary(args);
    ASSERT_EQ(r.status, 0) << r.err;
    test::WavData wav = test::readWav(c.wav);
    test::DroPlayback dro = test::playDro(c.dro, std::nullopt);
    EXPECT_TRUE(dro.allConsumed);
    EXPECT_EQ(dro.songLength, dro.headerMs);
    // The run ends in refresh 50 or a little later.
    EXPECT_GE(wav.frames, oplSamplesAt(50 * DOTS_PER_REFRESH));
    EXPECT_LT(wav.frames, oplSamplesAt(52 * DOTS_PER_REFRESH));
    EXPECT_NEAR(double(dro.headerMs), double(wav.frames) * 1000.0 / OPL_SAMPLE_RATE, 1.0);
    auto lines = test::readLines(c.log);
    ASSERT_EQ(lines.size(), 542u);
    EXPECT_TRUE(lines.back().ends_with(" F5 00"));
}

// Killed between refreshes: the WAV header counts at most what the file
// holds (what came after its last update, a tenth of a second of the run at
// most, is not counted) and the DRO loads with its header's pairs and length.
TEST(SoundEndToEnd, KilledRunLeavesValidFiles) {
    Captures c;
    test::writeFile(c.script, playScript(1'000'000, false));
    auto args = c.args();
    for (std::string a : {"--headless", "--refreshes", "1000000", "--input"}) args.push_back(a);
    args.push_back(c.script);
    test::RunningBinary run(args);
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    kill(run.pid(), SIGKILL);
    test::RunResult r = run.wait();
    ASSERT_EQ(r.status, 128 + SIGKILL);

    test::WavData wav = test::readWav(c.wav);
    std::int64_t held = std::int64_t(std::filesystem::file_size(c.wav) - 44) / 2;
    EXPECT_GT(wav.frames, OPL_SAMPLE_RATE) << "more than a second was rendered";
    EXPECT_LE(wav.frames, held);

    test::DroPlayback dro = test::playDro(c.dro, std::nullopt);
    ASSERT_TRUE(dro.loaded);
    EXPECT_TRUE(dro.allConsumed);
    EXPECT_EQ(dro.songLength, dro.headerMs);
    EXPECT_GT(dro.headerMs, 1000u);
    std::size_t pairs = (std::filesystem::file_size(c.dro) - DRO_HEADER_SIZE) / 2;
    EXPECT_LE(dro.headerPairs, pairs);
}

// A full disk (here: a file-size limit) stops the WAV with one message;
// the game goes on and the other captures are complete.
TEST(SoundEndToEnd, WriteErrorStopsOnlyThatCapture) {
    Captures c;
    const std::string err = c.dir.file("err.txt");
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        rlimit limit{200 * 1024, 200 * 1024};
        setrlimit(RLIMIT_FSIZE, &limit);
        // SIGXFSZ is left as it is: the program must not die of it.
        int fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(fd, 2);
        execl(RETRACE_BINARY, RETRACE_BINARY, "--headless", "--refreshes", "3000", "--wav", c.wav.c_str(), "--dro",
              c.dro.c_str(), "--opl-log", c.log.c_str(), (char*)nullptr);
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    auto lines = test::readLines(err);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "retrace: " + c.wav + ": cannot write: File too large; nothing more is written to it");
    EXPECT_EQ(test::readWav(c.wav).frames, std::int64_t(std::filesystem::file_size(c.wav) - 44) / 2);
    test::DroPlayback dro = test::playDro(c.dro, std::nullopt);
    EXPECT_TRUE(dro.allConsumed);
    EXPECT_EQ(dro.headerMs, std::uint32_t(droMilliseconds(3000 * DOTS_PER_REFRESH - 1)));
    EXPECT_EQ(test::readLines(c.log).size(), 542u);
}

TEST(SoundEndToEnd, UnopenableCaptureIsAUsageError) {
    test::RunResult r = test::runRetraceBinary({"--headless", "--refreshes", "10", "--dro", "/nonexistent-dir/a.dro"});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("/nonexistent-dir/a.dro: No such file or directory"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace retrace
