// SPDX-License-Identifier: GPL-2.0-or-later
// The program's pattern stream read through a fresh PatternStream and cut
// into its patterns by the fixed layout, for the tests of the sprites and
// the text: what each block should show is read from the pattern itself.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "graphics/sprites.hpp"

namespace retrace::test {

struct Pattern {
    std::string name;
    int width = 0, height = 0;
    std::vector<std::string_view> rows;

    // Whether the cell at column x, row y (both from 0) is set.
    bool set(int x, int y) const {
        auto row = rows[std::size_t(y)];
        return std::size_t(x) < row.size() && row[std::size_t(x)] == '#';
    }
};

struct PatternTable {
    std::vector<std::int16_t> marchNotes;
    std::vector<Pattern> sprites;  // group 2 to 7, in stream order
    std::vector<Pattern> glyphs;   // the font, named by their character
    std::map<std::string, Pattern> byName;
    bool endedAtEnd = false;

    const Pattern& operator[](const std::string& name) const { return byName.at(name); }
    const Pattern& glyph(char c) const { return byName.at(std::string("glyph ") + c); }
};

// The sprite patterns in stream order: name, width, height.
struct PatternShape {
    const char* name;
    int width, height;
};
inline const std::vector<PatternShape>& spriteShapes() {
    static const std::vector<PatternShape> shapes = {
        {"cannon", 15, 8},         {"wreck 0", 15, 8},        {"wreck 1", 15, 8},        {"alien 0 pose 0", 12, 8},
        {"alien 0 pose 1", 12, 8}, {"alien 1 pose 0", 12, 8}, {"alien 1 pose 1", 12, 8}, {"alien 2 pose 0", 12, 8},
        {"alien 2 pose 1", 12, 8}, {"explosion", 12, 8},      {"bomb 0", 3, 5},          {"bomb 1", 3, 5},
        {"ship", 16, 7},           {"shield", 24, 16},
    };
    return shapes;
}

inline PatternTable readPatternTable() {
    PatternStream stream;
    PatternTable table;
    for (int i = 0; i < 4; ++i) table.marchNotes.push_back(stream.nextHex());
    auto take = [&](std::string name, int w, int h) {
        Pattern p{std::move(name), w, h, {}};
        for (int y = 0; y < h; ++y) p.rows.push_back(stream.next());
        return p;
    };
    for (const auto& shape : spriteShapes()) {
        table.sprites.push_back(take(shape.name, shape.width, shape.height));
        table.byName[shape.name] = table.sprites.back();
    }
    for (int n = 0; n < 24; ++n) {
        std::string name(stream.next());
        table.glyphs.push_back(take(name, 5, 7));
        table.byName["glyph " + name] = table.glyphs.back();
    }
    table.endedAtEnd = stream.atEnd();
    return table;
}

}  // namespace retrace::test
