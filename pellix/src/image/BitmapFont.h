#pragma once

#include <array>
#include <cstdint>

// A 5 x 7 pixel font of digits, Latin capitals and a few signs. Each glyph
// is 7 rows, top first; bit 4 of a row is its leftmost pixel.
namespace pellix::font {

constexpr int kWidth = 5;
constexpr int kHeight = 7;
using Glyph = std::array<uint8_t, kHeight>;

// The glyph of an ASCII character (small letters as capitals); any other
// character is drawn as a box.
const Glyph& glyph(unsigned char c);

}  // namespace pellix::font
