// A test-side model of where glyph cells land, to compare whole frames against.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "lcd/glyph_font.h"
#include "lcd/lcd_frame.h"

// Untouched pixels keep this value, so a write of 0 or 255 is always visible.
constexpr std::uint8_t kSentinel = 7;

inline LcdFrame sentinelFrame() {
  LcdFrame frame;
  frame.fill(kSentinel);
  return frame;
}

struct ModelCell {
  std::int64_t row;
  std::int64_t column;
  char character;
};

// The frame after drawing `cells` over `before`: each cell's pixels that lie inside the
// frame take the glyph's values, nothing else changes.
inline LcdFrame expectedFrame(const LcdFrame& before, const std::vector<ModelCell>& cells) {
  LcdFrame frame = before;
  for (const ModelCell& cell : cells) {
    const int glyph = glyphIndexFor(static_cast<unsigned char>(cell.character));
    for (int r = 0; r < kGlyphHeight; ++r) {
      for (int c = 0; c < kGlyphWidth; ++c) {
        const std::int64_t row = cell.row + r;
        const std::int64_t column = cell.column + c;
        if (row < 0 || row >= kLcdHeight || column < 0 || column >= kLcdWidth) continue;
        frame[static_cast<std::size_t>(row * kLcdWidth + column)] = glyphFont.pixel(glyph, r, c);
      }
    }
  }
  return frame;
}

// The cells of a text line: character i at column x + 6 * i.
inline std::vector<ModelCell> lineCells(const char* text, std::int64_t row, std::int64_t x) {
  std::vector<ModelCell> cells;
  for (std::int64_t i = 0; text[i] != '\0'; ++i) cells.push_back({row, x + 6 * i, text[i]});
  return cells;
}

// The first pixel where two frames differ, as "row r, column c", or "" when equal.
inline std::string firstDifference(const LcdFrame& actual, const LcdFrame& expected) {
  for (std::size_t i = 0; i < kLcdFrameBytes; ++i) {
    if (actual[i] != expected[i]) {
      return "row " + std::to_string(i / kLcdWidth) + ", column " + std::to_string(i % kLcdWidth) +
             ": " + std::to_string(actual[i]) + " instead of " + std::to_string(expected[i]);
    }
  }
  return "";
}
