#include "tests/support/frame_reader.h"

#include <string_view>

#include "lcd/glyph_font.h"

namespace {

// Every character with a glyph of its own, plus the space for the blank glyph; each glyph
// is read back as the one of these that maps to it.
constexpr std::string_view kDrawable =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789!@%()*+-/=&. <>";

// 64-bit so that no row or column a test passes can overflow.
bool insideFrame(long long row, long long column) {
  return row >= 0 && row < kLcdHeight && column >= 0 && column < kLcdWidth;
}

bool cellInsideFrame(long long row, long long column) {
  return insideFrame(row, column) && insideFrame(row + kGlyphHeight - 1, column + kGlyphWidth - 1);
}

// Compares the visible pixels of a cell with a glyph; `visible` counts the pixels compared.
bool matchesGlyph(const LcdFrame& frame, int row, int column, int glyph, int& visible) {
  visible = 0;
  for (int r = 0; r < kGlyphHeight; ++r) {
    for (int c = 0; c < kGlyphWidth; ++c) {
      const long long frameRow = row + static_cast<long long>(r);
      const long long frameColumn = column + static_cast<long long>(c);
      if (!insideFrame(frameRow, frameColumn)) continue;
      ++visible;
      const auto index = static_cast<std::size_t>(frameRow * kLcdWidth + frameColumn);
      if (frame[index] != glyphFont.pixel(glyph, r, c)) return false;
    }
  }
  return true;
}

}  // namespace

char readCell(const LcdFrame& frame, int row, int column) {
  if (!cellInsideFrame(row, column)) return '?';
  for (char character : kDrawable) {
    int visible = 0;
    if (matchesGlyph(frame, row, column, glyphIndexFor(character), visible)) return character;
  }
  return '?';
}

std::string readText(const LcdFrame& frame, int row, int column, int maxChars) {
  std::string text;
  for (int i = 0; i < maxChars; ++i) {
    const long long left = column + 6LL * i;
    if (!cellInsideFrame(row, left)) break;
    text.push_back(readCell(frame, row, static_cast<int>(left)));
  }
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

bool cellIs(const LcdFrame& frame, int row, int column, char character) {
  int visible = 0;
  const bool matches = matchesGlyph(frame, row, column, glyphIndexFor(character), visible);
  return matches && visible > 0;
}
