// The live display's renderings read back glyph by glyph: every pixel of a
// known frame must come back where it was, in each density.
#include "simulator/text_rendering.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

#include "lcd/drawing.h"
#include "lcd/images.h"
#include "simulator/display_layout.h"

namespace {

constexpr int kWidth = 160;
constexpr int kHeight = 43;

struct Glyphs {
  int cellWidth, cellHeight;
  // Each glyph's lit pixels, as (dx, dy) offsets in the cell.
  std::map<std::string, std::vector<std::pair<int, int>>> lit;
};

// The table is written out here without calling the renderer, so a mistake in the renderer shows
// up in readBack instead of being repeated there.
Glyphs glyphsOf(Rendering rendering) {
  switch (rendering) {
    case Rendering::full:
      return {1, 1, {{" ", {}}, {"\u2588", {{0, 0}}}}};
    case Rendering::halfHeight:
      return {
          1,
          2,
          {{" ", {}}, {"\u2580", {{0, 0}}}, {"\u2584", {{0, 1}}}, {"\u2588", {{0, 0}, {0, 1}}}}};
    case Rendering::braille: {
      // The Unicode Braille block: dot n is bit n - 1 of the code point's low byte.
      const std::pair<int, int> dots[8] = {{0, 0}, {0, 1}, {0, 2}, {1, 0},
                                           {1, 1}, {1, 2}, {0, 3}, {1, 3}};
      Glyphs glyphs{2, 4, {}};
      // All 256 patterns are encoded as three-byte UTF-8. For bits 0x41 the code point is 0x2841,
      // the bytes are E2 A1 81, and the lit dots are numbers 1 and 7, at (0, 0) and (0, 3).
      for (int bits = 0; bits < 256; ++bits) {
        const char32_t code = 0x2800 + bits;
        std::string utf8 = {static_cast<char>(0xE0 | (code >> 12)),
                            static_cast<char>(0x80 | ((code >> 6) & 0x3F)),
                            static_cast<char>(0x80 | (code & 0x3F))};
        for (int dot = 0; dot < 8; ++dot) {
          if (bits & (1 << dot)) glyphs.lit[utf8].push_back(dots[dot]);
        }
        // Indexing inserts the blank pattern, for which the loop above adds nothing; without this
        // entry readBack would reject an empty cell.
        glyphs.lit[utf8];
      }
      return glyphs;
    }
  }
  // A new rendering needs its own case above, because readBack divides by the cell size and this
  // one is zero.
  return {};
}

// The frame the text shows, or a message on the first thing that is not a
// glyph of the rendering or not where a cell should be.
::testing::AssertionResult readBack(Rendering rendering, const std::string& text, LcdFrame* frame) {
  const Glyphs glyphs = glyphsOf(rendering);
  // Rounded up, so a partly covered last cell still counts: 43 pixel rows give (43 + 3) / 4 = 11
  // braille rows.
  const int columns = (kWidth + glyphs.cellWidth - 1) / glyphs.cellWidth;
  const int rows = (kHeight + glyphs.cellHeight - 1) / glyphs.cellHeight;
  frame->fill(0);
  std::size_t at = 0;
  for (int row = 0; row < rows; ++row) {
    for (int column = 0; column < columns; ++column) {
      bool found = false;
      // No glyph is a prefix of another, since a space is one byte and the rest are three, so map
      // order does not matter. At the end of the text the comparison sees an empty string and
      // nothing matches.
      for (const auto& [glyph, lit] : glyphs.lit) {
        if (text.compare(at, glyph.size(), glyph) != 0) continue;
        for (const auto& [dx, dy] : lit) {
          const int x = column * glyphs.cellWidth + dx, y = row * glyphs.cellHeight + dy;
          // The last row of cells can hang over the frame: with half-height cells row 21 covers y
          // 42 and 43, and 43 must stay blank.
          if (x >= kWidth || y >= kHeight) {
            return ::testing::AssertionFailure() << "ink outside the frame at " << x << "," << y;
          }
          (*frame)[y * kWidth + x] = 255;
        }
        at += glyph.size();
        found = true;
        break;
      }
      if (!found) {
        return ::testing::AssertionFailure() << "no glyph at row " << row << " column " << column;
      }
    }
    // The last row needs its newline too, and the check after the loop then allows nothing behind
    // it.
    if (at >= text.size() || text[at] != '\n') {
      return ::testing::AssertionFailure() << "row " << row << " does not end after " << columns;
    }
    ++at;
  }
  if (at != text.size()) return ::testing::AssertionFailure() << "text after the last row";
  return ::testing::AssertionSuccess();
}

LcdFrame titleFrame() {
  LcdFrame title{};
  copyImage(title, titleImage);
  drawText("System Info", 35, 30, title);
  return title;
}

LcdFrame noiseFrame() {
  // The fixed seed gives the same frame on each run, so a failure can be repeated.
  std::mt19937 random(43);
  LcdFrame frame{};
  for (auto& pixel : frame) pixel = random() % 2 ? 255 : 0;
  return frame;
}

LcdFrame litFrame() {
  LcdFrame frame{};
  frame.fill(255);
  return frame;
}

TEST(TextRendering, EachRenderingShowsEveryPixelWhereItIs) {
  const std::pair<const char*, LcdFrame> frames[] = {
      {"title", titleFrame()}, {"noise", noiseFrame()}, {"all lit", litFrame()}, {"dark", {}}};
  const std::pair<Rendering, TextSize> renderings[] = {{Rendering::full, {160, 43}},
                                                       {Rendering::halfHeight, {160, 22}},
                                                       {Rendering::braille, {80, 11}}};
  for (const auto& [rendering, size] : renderings) {
    SCOPED_TRACE(static_cast<int>(rendering));
    EXPECT_EQ(renderedSize(rendering, kWidth, kHeight).columns, size.columns);
    EXPECT_EQ(renderedSize(rendering, kWidth, kHeight).rows, size.rows);
    for (const auto& [name, frame] : frames) {
      SCOPED_TRACE(name);
      LcdFrame shown{};
      ASSERT_TRUE(
          readBack(rendering, renderFrame(rendering, frame.data(), kWidth, kHeight), &shown));
      // readBack writes only 0 and 255, so a frame compared this way must hold no other values.
      EXPECT_TRUE(shown == frame);
    }
  }
}

TEST(TextRendering, AnyNonZeroPixelIsInk) {
  LcdFrame frame{};
  frame[0] = 1;
  // Index 6879 is x 159, y 42, which falls in the last braille cell at offset (1, 2).
  frame[kWidth * kHeight - 1] = 128;
  LcdFrame shown{};
  ASSERT_TRUE(readBack(Rendering::braille,
                       renderFrame(Rendering::braille, frame.data(), kWidth, kHeight), &shown));
  EXPECT_EQ(shown[0], 255);
  EXPECT_EQ(shown[kWidth * kHeight - 1], 255);
}

TEST(DisplayLayout, TakesTheLargestRenderingThatFits) {
  struct Case {
    int columns, rows;
    std::optional<Rendering> rendering;
    bool framed;
  };
  // The sizes sit on the limits: a framed picture needs 2 more columns and 3 more rows than the
  // rendering itself, an unframed one just 1 more row. At 162 x 45 full size fits only unframed,
  // yet it wins over half height, which could be framed.
  const Case cases[] = {
      {200, 60, Rendering::full, true},
      {162, 46, Rendering::full, true},
      {161, 46, Rendering::full, false},
      {160, 44, Rendering::full, false},
      {162, 45, Rendering::full, false},
      {162, 43, Rendering::halfHeight, true},
      {162, 25, Rendering::halfHeight, true},
      {160, 23, Rendering::halfHeight, false},
      {159, 60, Rendering::braille, true},
      {82, 14, Rendering::braille, true},
      {80, 24, Rendering::braille, false},
      {80, 12, Rendering::braille, false},
      {79, 24, std::nullopt, false},
      {80, 11, std::nullopt, false},
      {0, 0, std::nullopt, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.columns) + " x " + std::to_string(c.rows));
    const auto layout = chooseLayout(c.columns, c.rows);
    ASSERT_EQ(layout.has_value(), c.rendering.has_value());
    // Both are empty here, as the assertion above has shown; past this point c.rendering can be
    // dereferenced.
    if (!layout) continue;
    EXPECT_EQ(layout->rendering, *c.rendering);
    EXPECT_EQ(layout->framed, c.framed);
  }
  EXPECT_EQ(tooSmallText(70, 20), "Terminal 70 x 20: the LCD needs 80 x 12 or more (q quits)");
}

}  // namespace
