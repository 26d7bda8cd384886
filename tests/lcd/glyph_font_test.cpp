/*
 * Pins down the mapping from characters to glyph numbers and the pixels behind those numbers.
 * ownGlyphs holds the expected mapping, written independently of the code under test, and rowsOf
 * turns a glyph into readable strings for the pixel checks. Glyph numbers run from 0 to 76, with
 * the blank at 74, so reordering the font breaks the literal numbers used here.
 */
#include "lcd/glyph_font.h"

#include <gtest/gtest.h>

#include <array>
#include <map>
#include <string>

namespace {

// Characters with a glyph of their own; every other byte is the blank glyph.
const std::map<int, int>& ownGlyphs() {
  // Built once, on the first call, and shared by later lookups.
  static const std::map<int, int> map = [] {
    std::map<int, int> m;
    for (int i = 0; i < 26; ++i) m['A' + i] = i;
    for (int i = 0; i < 26; ++i) m['a' + i] = 26 + i;
    for (int i = 0; i < 10; ++i) m['0' + i] = 52 + i;
    const std::string punctuation = "!@%()*+-/=&. <>";
    // The order in the string sets the numbers: '!' is 62, '.' is 73, the space 74, '<' 75 and '>'
    // 76.
    for (std::size_t i = 0; i < punctuation.size(); ++i) m[punctuation[i]] = 62 + int(i);
    return m;
  }();
  return map;
}

TEST(GlyphIndexFor, MapsEveryByteValue) {
  for (int byte = 0; byte < 256; ++byte) {
    const auto own = ownGlyphs().find(byte);
    const int expected = own == ownGlyphs().end() ? kBlankGlyph : own->second;
    EXPECT_EQ(glyphIndexFor(byte), expected) << "byte " << byte;
  }
}

TEST(GlyphIndexFor, TakesTheCharacterAsOneByte) {
  struct Case {
    std::int32_t character;
    int glyph;
  };
  // The first case is 65 + 256 = 321, whose low byte is 'A' again. Byte 200 becomes -56 as a
  // signed char; its low byte is still 200, which has no glyph, so the blank 74 is expected.
  const Case cases[] = {
      {'A' + 256, 0},                               // only the low byte counts
      {static_cast<signed char>('z'), 51},          //
      {static_cast<signed char>(200), 74},          // a negative char of a signed-char build
      {-256 + '>', 76},                             //
      {static_cast<std::int32_t>(0x80000030), 52},  // '0' in the low byte
  };
  for (const Case& c : cases) EXPECT_EQ(glyphIndexFor(c.character), c.glyph) << c.character;
}

// Rows 0 to 7 of a glyph as '#'/'.' strings.
std::array<std::string, kGlyphHeight> rowsOf(int glyph) {
  std::array<std::string, kGlyphHeight> rows;
  for (int r = 0; r < kGlyphHeight; ++r) {
    for (int c = 0; c < kGlyphWidth; ++c) rows[r] += glyphFont.pixel(glyph, r, c) ? '#' : '.';
  }
  return rows;
}

TEST(GlyphFont, GivenGlyphsBitForBit) {
  using Rows = std::array<std::string, kGlyphHeight>;
  struct Case {
    int glyph;
    Rows rows;
  };
  const Case cases[] = {
      {0, {".....", ".###.", "#...#", "#...#", "#####", "#...#", "#...#", "....."}},
      {32, {".....", ".....", ".####", "#...#", ".####", "....#", ".###.", "....."}},
      {75, {".....", "....#", "...##", "..###", ".####", "..###", "...##", "....#"}},
      {76, {".....", "#....", "##...", "###..", "####.", "###..", "##...", "#...."}},
  };
  for (const Case& c : cases) EXPECT_EQ(rowsOf(c.glyph), c.rows) << "glyph " << c.glyph;
}

TEST(GlyphFont, RightTriangleMirrorsLeftTriangle) {
  for (int r = 0; r < kGlyphHeight; ++r) {
    for (int c = 0; c < kGlyphWidth; ++c) {
      // Column c of one triangle is compared with column 4 - c of the other.
      EXPECT_EQ(glyphFont.pixel(76, r, c), glyphFont.pixel(75, r, kGlyphWidth - 1 - c))
          << "row " << r << " column " << c;
    }
  }
}

TEST(GlyphFont, TableHoldsOnlyOffAndOn) {
  for (std::size_t i = 0; i < kGlyphTableBytes; ++i) {
    EXPECT_TRUE(glyphFont.table[i] == 0 || glyphFont.table[i] == 255) << "byte " << i;
  }
}

TEST(GlyphFont, TopRowBlankAndBottomRowOnlyForStopAndTriangles) {
  for (int g = 0; g < kGlyphCount; ++g) {
    const auto rows = rowsOf(g);
    EXPECT_EQ(rows[0], ".....") << "glyph " << g;
    // Only glyphs 73, 75 and 76 reach row 7; for the others it has to stay dark.
    const char* bottom = g == 73 ? "..#.." : (g == 75 ? "....#" : (g == 76 ? "#...." : "....."));
    EXPECT_EQ(rows[7], bottom) << "glyph " << g;
  }
}

TEST(GlyphFont, FullStopIsOneDot) {
  // Row 7, which holds the dot, is left out of the loop.
  const auto rows = rowsOf(73);
  for (int r = 0; r < kGlyphHeight - 1; ++r) EXPECT_EQ(rows[r], ".....") << "row " << r;
}

TEST(GlyphFont, BlankGlyphIsEmptyAndEveryOtherShowsSomething) {
  for (int g = 0; g < kGlyphCount; ++g) {
    int lit = 0;
    // Each comparison adds 1 for a non-zero byte, so the sum counts lit pixels.
    for (std::size_t i = 0; i < kGlyphBytes; ++i) lit += glyphFont.table[kGlyphBytes * g + i] != 0;
    if (g == kBlankGlyph) {
      EXPECT_EQ(lit, 0);
    } else {
      EXPECT_GT(lit, 0) << "glyph " << g;
    }
  }
}

// Text read back from the display must be unambiguous.
TEST(GlyphFont, NoTwoGlyphsLookAlike) {
  for (int a = 0; a < kGlyphCount; ++a) {
    // Starting at a + 1 compares each pair once and no glyph with itself.
    for (int b = a + 1; b < kGlyphCount; ++b) EXPECT_NE(rowsOf(a), rowsOf(b)) << a << " " << b;
  }
}

}  // namespace
