// The applet's built-in 5 x 8 bitmap font and its character map.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

constexpr int kGlyphCount = 77;
constexpr int kGlyphWidth = 5;
constexpr int kGlyphHeight = 8;
constexpr std::size_t kGlyphBytes = 40;
constexpr std::size_t kGlyphTableBytes = 3080;
// Every character without a glyph of its own draws as this one.
constexpr int kBlankGlyph = 74;

// One byte per pixel, 0 or 255: pixel (row r, column c) of glyph g is byte 40 * g + 5 * r + c.
// Row 0 is blank in every glyph, so text drawn at row y shows its top at y + 1.
struct GlyphFont {
  std::array<std::uint8_t, kGlyphTableBytes> table;

  constexpr std::uint8_t pixel(int glyph, int row, int column) const {
    return table[kGlyphBytes * static_cast<std::size_t>(glyph) +
                 static_cast<std::size_t>(kGlyphWidth * row + column)];
  }
};

extern const GlyphFont glyphFont;

// The glyph number (0 to 76) of a character, taken as one 8-bit byte.
int glyphIndexFor(std::int32_t character);
// The same by byte value, for drawing loops.
extern const std::array<std::uint8_t, 256> glyphIndexTable;
