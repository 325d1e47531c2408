// SPDX-License-Identifier: GPL-2.0-or-later
// Replays the corpora that the fuzz harnesses (fuzz/) found worth keeping
// through the same parse functions, in every build: each input must be
// rejected with the parser's own error or accepted and read back the same.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "../fuzz/parse_targets.hpp"

namespace retrace {
namespace {

namespace fs = std::filesystem;

std::vector<fs::path> corpus(const std::string& harness) {
    std::vector<fs::path> files;
    fs::path dir = fs::path(RETRACE_TEST_DATA) / "fuzz" / harness;
    if (fs::is_directory(dir))
        for (const auto& entry : fs::directory_iterator(dir))
            if (entry.is_regular_file()) files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

std::vector<std::uint8_t> bytesOf(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void replay(const std::string& harness, void (*target)(const std::uint8_t*, std::size_t)) {
    auto files = corpus(harness);
    ASSERT_GE(files.size(), 10u) << "the kept corpus of " << harness << " is missing";
    for (const auto& file : files) {
        auto bytes = bytesOf(file);
        EXPECT_NO_THROW(target(bytes.data(), bytes.size())) << file.filename();
    }
}

TEST(FuzzCorpus, ScriptParserTakesEveryKeptInput) { replay("script", fuzz::parseScriptInput); }

TEST(FuzzCorpus, CommandLineParserTakesEveryKeptInput) { replay("options", fuzz::parseCommandLineInput); }

TEST(FuzzCorpus, SettingsFileParserTakesEveryKeptInput) { replay("config", fuzz::parseSettingsInput); }

}  // namespace
}  // namespace retrace
