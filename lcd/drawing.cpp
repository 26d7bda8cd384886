#include "lcd/drawing.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstring>

#include "lcd/glyph_font.h"

std::uint32_t scrollPosition = 0;

namespace {

constexpr std::int64_t kCellAdvance = 6;

std::int64_t cellColumn(std::int32_t x, std::int32_t position) {
  return std::int64_t{x} + kCellAdvance * position;
}

constexpr std::size_t kGlyphRowCount = static_cast<std::size_t>(kGlyphCount) * kGlyphHeight;

// Each glyph row as the low five bytes of a word, for whole-row stores.
std::array<std::uint64_t, kGlyphRowCount> buildGlyphRows() {
  std::array<std::uint64_t, kGlyphRowCount> rows{};
  for (int g = 0; g < kGlyphCount; ++g) {
    for (int r = 0; r < kGlyphHeight; ++r) {
      std::uint64_t word = 0;
      for (int c = kGlyphWidth - 1; c >= 0; --c) word = word << 8 | glyphFont.pixel(g, r, c);
      rows[static_cast<std::size_t>(g) * kGlyphHeight + static_cast<std::size_t>(r)] = word;
    }
  }
  return rows;
}

// The font is constant-initialised, so it is ready before this runs.
const std::array<std::uint64_t, kGlyphRowCount> glyphRows = buildGlyphRows();

void store64(std::uint8_t* bytes, std::uint64_t word) { std::memcpy(bytes, &word, sizeof word); }

// Draws `count` characters into consecutive cells from (row, x) on, which all lie inside the
// frame. Each row of a cell but the last is one 8-byte store: the glyph's five bytes, the
// spacing column's own byte, and two bytes that the next cell's store overwrites.
void drawCellsInside(const char* characters, std::int64_t count, std::int32_t row, std::int64_t x,
                     LcdFrame& frame) {
  if (count <= 0) return;
  const bool little = std::endian::native == std::endian::little;
  for (int r = 0; r < kGlyphHeight; ++r) {
    std::uint8_t* line = &frame[static_cast<std::size_t>((std::int64_t{row} + r) * kLcdWidth + x)];
    std::int64_t i = 0;
    if (little) {
      for (; i + 1 < count; ++i) {
        const std::size_t glyph = glyphIndexTable[static_cast<std::uint8_t>(characters[i])];
        std::uint8_t* cell = line + kCellAdvance * i;
        const std::uint64_t spacing = cell[kGlyphWidth];
        store64(cell, glyphRows[glyph * kGlyphHeight + static_cast<std::size_t>(r)] |
                          spacing << (8 * kGlyphWidth));
      }
    }
    for (; i < count; ++i) {
      const std::size_t glyph = glyphIndexTable[static_cast<std::uint8_t>(characters[i])];
      std::memcpy(line + kCellAdvance * i,
                  &glyphFont.table[kGlyphBytes * glyph + static_cast<std::size_t>(kGlyphWidth * r)],
                  kGlyphWidth);
    }
  }
}

// Draws `count` characters into the cells from (row, x) on, clipping what lies outside.
void drawCells(const char* characters, std::int64_t count, std::int32_t row, std::int32_t x,
               LcdFrame& frame) {
  const std::int64_t left = x;
  // Cells past the right edge hold nothing visible.
  const std::int64_t visible =
      left >= kLcdWidth ? 0 : std::min(count, (kLcdWidth - 1 - left) / kCellAdvance + 1);
  // The leading cells that lie wholly inside the frame.
  std::int64_t inside = 0;
  if (row >= 0 && row <= kLcdHeight - kGlyphHeight && left >= 0 && left <= kLcdWidth - kGlyphWidth)
    inside = std::min(visible, (kLcdWidth - kGlyphWidth - left) / kCellAdvance + 1);
  drawCellsInside(characters, inside, row, left, frame);
  for (std::int64_t i = inside; i < visible; ++i)
    drawGlyph(static_cast<unsigned char>(characters[i]), row, x, frame,
              static_cast<std::int32_t>(i));
}

}  // namespace

void clearFrame(LcdFrame& frame) { frame.fill(0); }

void copyImage(LcdFrame& frame, const LcdFrame& image) { frame = image; }

void mergeOverlay(LcdFrame& frame, const LcdFrame& overlay) {
  // Branch-free, so that the compiler can do many pixels at once: 0 - 1 is 0xFF.
  for (std::size_t i = 0; i < kLcdFrameBytes; ++i) {
    frame[i] |= static_cast<std::uint8_t>(0u - static_cast<unsigned>(overlay[i] != 0));
  }
}

void drawGlyph(std::int32_t character, std::int32_t row, std::int32_t x, LcdFrame& frame,
               std::int32_t position) {
  const std::size_t glyph = glyphIndexTable[static_cast<std::uint8_t>(character)];
  const std::int64_t left = cellColumn(x, position);
  const std::int64_t top = row;
  const std::uint8_t* source = &glyphFont.table[kGlyphBytes * glyph];
  if (top >= 0 && top <= kLcdHeight - kGlyphHeight && left >= 0 &&
      left <= kLcdWidth - kGlyphWidth) {
    // The whole cell is inside: rows of a fixed width, which the compiler copies inline.
    std::uint8_t* target = &frame[static_cast<std::size_t>(top * kLcdWidth + left)];
    for (std::ptrdiff_t r = 0; r < kGlyphHeight; ++r) {
      std::memcpy(target + kLcdWidth * r, source + kGlyphWidth * r, kGlyphWidth);
    }
    return;
  }
  // Clipped once per cell: a cell reaching past column 159 must not spill into the next row.
  const std::int64_t firstRow = std::max<std::int64_t>(0, -top);
  const std::int64_t endRow = std::min<std::int64_t>(kGlyphHeight, kLcdHeight - top);
  const std::int64_t firstColumn = std::max<std::int64_t>(0, -left);
  const std::int64_t endColumn = std::min<std::int64_t>(kGlyphWidth, kLcdWidth - left);
  if (firstRow >= endRow || firstColumn >= endColumn) return;
  const auto width = static_cast<std::size_t>(endColumn - firstColumn);
  for (std::int64_t r = firstRow; r < endRow; ++r) {
    std::memcpy(&frame[static_cast<std::size_t>((top + r) * kLcdWidth + left + firstColumn)],
                source + kGlyphWidth * r + firstColumn, width);
  }
}

void drawText(const char* text, std::int32_t row, std::int32_t x, LcdFrame& frame) {
  if (text == nullptr) return;
  drawCells(text, static_cast<std::int64_t>(std::strlen(text)), row, x, frame);
}

ScrollWindow nextScrollWindow(std::size_t length, std::int32_t extraWidth) {
  const auto length32 = static_cast<std::uint32_t>(length);
  const std::int32_t extraCells = extraWidth / 6;
  const std::int64_t window = 19 + std::int64_t{extraCells};
  const std::uint32_t p = scrollPosition;

  ScrollWindow shown;
  // Unsigned 32-bit on purpose: true while the window starting at p ends at or before the
  // text's last character.
  if (p + static_cast<std::uint32_t>(extraCells) + 18u < length32) {
    shown.first = p;
    scrollPosition = p + 1;
  } else {
    shown.first = 0;
    scrollPosition = 0;
  }
  // Characters past the text's end are never read.
  if (shown.first < length)
    shown.count = static_cast<std::size_t>(
        std::clamp<std::int64_t>(window, 0, static_cast<std::int64_t>(length - shown.first)));
  return shown;
}

void drawCharacters(const char* characters, std::size_t count, std::int32_t row, std::int32_t x,
                    LcdFrame& frame) {
  drawCells(characters, static_cast<std::int64_t>(count), row, x, frame);
}

void drawScrollingText(const char* text, std::int32_t row, std::int32_t x, LcdFrame& frame,
                       std::int32_t extraWidth) {
  const std::size_t length = text == nullptr ? 0 : std::strlen(text);
  const ScrollWindow shown = nextScrollWindow(length, extraWidth);
  if (shown.count > 0) drawCharacters(text + shown.first, shown.count, row, x, frame);
}
