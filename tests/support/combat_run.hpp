// SPDX-License-Identifier: GPL-2.0-or-later
// Whole runs of the retrace binary for the end-to-end games: a committed
// input script played headless, with its trace, state dumps and screenshots
// read back as small facts.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace retrace::test {

// A screenshot's palette indices, 320 × 200.
struct IndexedImage {
    int width = 0, height = 0;
    std::vector<std::uint8_t> pixels;
    int at(int x, int y) const { return pixels[std::size_t(y) * std::size_t(width) + std::size_t(x)]; }
    // Pixels of `colour` in the box (x1, y1)..(x2, y2).
    int count(int x1, int y1, int x2, int y2, int colour) const;
};

// Reads an 8-bit indexed PNG as written by --screenshot; throws on anything else.
IndexedImage readIndexedPng(const std::filesystem::path& path);

struct ScriptRun {
    int exitCode = -1;
    std::vector<nlohmann::json> trace;                 // one object per refresh, from refresh 0
    std::map<std::int64_t, nlohmann::json> states;     // --state dumps by refresh
    std::map<std::int64_t, IndexedImage> screenshots;  // --screenshot images by refresh

    // The trace line of refresh n.
    const nlohmann::json& at(std::int64_t n) const { return trace.at(std::size_t(n)); }
    // The first refresh from `from` on whose trace line has field == value; −1 when none.
    std::int64_t first(const std::string& field, long value, std::int64_t from = 0) const;
    // The values a field takes from refresh `from` to `to` (inclusive), repeats dropped.
    std::vector<long> values(const std::string& field, std::int64_t from, std::int64_t to) const;
};

// Runs RETRACE_BINARY --headless on tests/data/games/NAME with --trace, and
// --state and --screenshot at the given refreshes, in a fresh folder.
ScriptRun runGameScript(const std::string& name, const std::vector<std::int64_t>& states,
                        const std::vector<std::int64_t>& screenshots);

}  // namespace retrace::test
