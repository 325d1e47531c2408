// The pattern stream: the march notes, then every sprite's row texts, then the font.
#include <stdexcept>
#include <string>

#include "graphics/sprites.hpp"

namespace retrace {

namespace {

const char* const PATTERN_ITEMS[] = {
    // The four march notes, a falling figure: 686, 647, 611, 577.
    "2AE", "287", "263", "241",
};

constexpr std::size_t PATTERN_COUNT = sizeof PATTERN_ITEMS / sizeof PATTERN_ITEMS[0];

}  // namespace

PatternStream::PatternStream() = default;

std::string_view PatternStream::next() {
    if (position_ >= PATTERN_COUNT) throw std::logic_error("the pattern stream was read past its end");
    return PATTERN_ITEMS[position_++];
}

std::int16_t PatternStream::nextHex() { return std::int16_t(std::stoi(std::string(next()), nullptr, 16)); }

bool PatternStream::atEnd() const { return position_ >= PATTERN_COUNT; }

}  // namespace retrace
