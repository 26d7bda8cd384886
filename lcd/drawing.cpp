#include "lcd/drawing.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "lcd/glyph_font.h"

std::uint32_t scrollPosition = 0;

void resetScrollPosition() { scrollPosition = 0; }

namespace {

constexpr std::int64_t kCellAdvance = 6;

std::int64_t cellColumn(std::int32_t x, std::int32_t position) {
  return std::int64_t{x} + kCellAdvance * position;
}

// Character i goes into the cell at x + 6 * i.
void drawCells(const char* characters, std::size_t count, std::int32_t row, std::int32_t x,
               LcdFrame& frame) {
  for (std::size_t i = 0; i < count; ++i)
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
  drawCells(text, std::strlen(text), row, x, frame);
}

void drawScrollingText(const char* text, std::int32_t row, std::int32_t x, LcdFrame& frame,
                       std::int32_t extraWidth) {
  const std::size_t length = text == nullptr ? 0 : std::strlen(text);
  const std::int32_t extraCells = extraWidth / 6;
  const std::int64_t window = 19 + std::int64_t{extraCells};
  const std::uint32_t p = scrollPosition;
  std::size_t first = 0;
  // Unsigned 32-bit on purpose: true while the window starting at p ends at or before the
  // text's last character.
  if (p + static_cast<std::uint32_t>(extraCells) + 18u < static_cast<std::uint32_t>(length)) {
    first = p;
    scrollPosition = p + 1;
  } else {
    scrollPosition = 0;
  }
  // Characters past the text's end are never read.
  if (first >= length || window <= 0) return;
  const std::size_t count = std::min(static_cast<std::size_t>(window), length - first);
  drawCells(text + first, count, row, x, frame);
}
