#include "lcd/drawing.h"

#include <algorithm>
#include <cstring>

#include "lcd/glyph_font.h"

std::uint32_t scrollPosition = 0;

namespace {

constexpr std::int64_t kCellAdvance = 6;

std::int64_t cellColumn(std::int32_t x, std::int32_t position) {
  return std::int64_t{x} + kCellAdvance * position;
}

}  // namespace

void clearFrame(LcdFrame& frame) { frame.fill(0); }

void copyImage(LcdFrame& frame, const LcdFrame& image) { frame = image; }

void mergeOverlay(LcdFrame& frame, const LcdFrame& overlay) {
  for (std::size_t i = 0; i < kLcdFrameBytes; ++i) {
    if (overlay[i] != 0) frame[i] = 255;
  }
}

void drawGlyph(std::int32_t character, std::int32_t row, std::int32_t x, LcdFrame& frame,
               std::int32_t position) {
  const int glyph = glyphIndexFor(character);
  const std::int64_t left = cellColumn(x, position);
  // Clipped pixel by pixel: a cell reaching past column 159 must not spill into the next row.
  for (int r = 0; r < kGlyphHeight; ++r) {
    const std::int64_t frameRow = std::int64_t{row} + r;
    if (frameRow < 0 || frameRow >= kLcdHeight) continue;
    for (int c = 0; c < kGlyphWidth; ++c) {
      const std::int64_t frameColumn = left + c;
      if (frameColumn < 0 || frameColumn >= kLcdWidth) continue;
      frame[static_cast<std::size_t>(frameRow * kLcdWidth + frameColumn)] =
          glyphFont.pixel(glyph, r, c);
    }
  }
}

void drawText(const char* text, std::int32_t row, std::int32_t x, LcdFrame& frame) {
  if (text == nullptr) return;
  for (std::int32_t i = 0; text[i] != '\0'; ++i) {
    // Later cells lie further right still: nothing more can be visible.
    if (cellColumn(x, i) >= kLcdWidth) break;
    drawGlyph(static_cast<unsigned char>(text[i]), row, x, frame, i);
  }
}

void drawScrollingText(const char* text, std::int32_t row, std::int32_t x, LcdFrame& frame,
                       std::int32_t extraWidth) {
  const std::size_t length = text == nullptr ? 0 : std::strlen(text);
  const auto length32 = static_cast<std::uint32_t>(length);
  const std::int32_t extraCells = extraWidth / 6;
  const std::int64_t window = 19 + std::int64_t{extraCells};
  const std::uint32_t p = scrollPosition;

  // Draws window characters from `first` on; characters past the text's end are never read.
  auto drawWindow = [&](std::uint64_t first, std::int64_t count) {
    for (std::int64_t i = 0; i < count; ++i) {
      const std::uint64_t index = first + static_cast<std::uint64_t>(i);
      if (index >= length) break;
      if (cellColumn(x, static_cast<std::int32_t>(i)) >= kLcdWidth) break;
      drawGlyph(static_cast<unsigned char>(text[index]), row, x, frame,
                static_cast<std::int32_t>(i));
    }
  };

  // Unsigned 32-bit on purpose: true while the window starting at p ends at or before the
  // text's last character.
  if (p + static_cast<std::uint32_t>(extraCells) + 18u < length32) {
    drawWindow(p, window);
    scrollPosition = p + 1;
  } else {
    scrollPosition = 0;
    drawWindow(0, std::min<std::int64_t>(window, static_cast<std::int64_t>(length)));
  }
}
