// SPDX-License-Identifier: GPL-2.0-or-later
// A short soak: the game plays itself for 50 000 refreshes (about twelve
// minutes of play) under --autoplay --check, twice with the same seed. Both
// runs end normally with nothing on stderr (under the sanitize build that
// means no sanitizer report either), and their trace, FM register log and
// final screenshot are byte for byte the same. bench/soak.sh runs the long one.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/app_run.hpp"

namespace retrace {
namespace {

constexpr int REFRESHES = 50'000;

struct SoakRun {
    test::RunResult result;
    std::string trace, oplLog, screenshot;
};

SoakRun soak(const test::TempDir& dir, const std::string& name) {
    SoakRun run;
    run.result = test::runRetraceBinary(
        {"--headless", "--autoplay", "--check", "--seed", "4242", "--refreshes", std::to_string(REFRESHES), "--trace",
         dir.file(name + ".jsonl"), "--opl-log", dir.file(name + ".opl"), "--screenshot",
         std::to_string(REFRESHES - 1) + ":" + dir.file(name + ".png")},
        {"ASAN_OPTIONS=detect_leaks=1", "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1"});
    run.trace = test::readFile(dir.file(name + ".jsonl"));
    run.oplLog = test::readFile(dir.file(name + ".opl"));
    run.screenshot = test::readFile(dir.file(name + ".png"));
    return run;
}

std::size_t countLines(const std::string& text) {
    std::size_t n = 0;
    for (char c : text) n += c == '\n';
    return n;
}

TEST(Soak, TwoAutoplayRunsOfTheSameSeedPassEveryCheckAndAgreeByteForByte) {
    test::TempDir dir;
    SoakRun first = soak(dir, "first");
    ASSERT_EQ(first.result.status, 0) << first.result.err;
    EXPECT_EQ(first.result.err, "");
    SoakRun second = soak(dir, "second");
    ASSERT_EQ(second.result.status, 0) << second.result.err;
    EXPECT_EQ(second.result.err, "");

    EXPECT_EQ(countLines(first.trace), std::size_t(REFRESHES));
    EXPECT_FALSE(first.oplLog.empty());
    EXPECT_FALSE(first.screenshot.empty());
    EXPECT_EQ(first.trace.size(), second.trace.size());
    EXPECT_TRUE(first.trace == second.trace) << "the traces differ";
    EXPECT_TRUE(first.oplLog == second.oplLog) << "the FM register logs differ";
    EXPECT_TRUE(first.screenshot == second.screenshot) << "the final screenshots differ";

    // The run went somewhere: a few waves in, with a ship hit on the way.
    EXPECT_NE(first.trace.find("\"wave\":3,"), std::string::npos);
    EXPECT_NE(first.trace.find("\"shipExploding\":-1,"), std::string::npos);
}

}  // namespace
}  // namespace retrace
