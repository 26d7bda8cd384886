/*
 * Checks the drawing functions pixel for pixel by comparing whole frames with a model built from
 * the same glyph table. Many tests start from a frame filled with the sentinel value, draw into
 * it, and compare the result with expectedFrame, so a missing pixel and a stray one both show up.
 * The clipping tests add guard bytes around the frame and use extreme coordinates. scrollPosition
 * is a global that drawScrollingText reads and changes, so tests that scroll set it before
 * drawing, and the clipping tests put it back to 0.
 */
#include "lcd/drawing.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstddef>
#include <string>
#include <vector>

#include "tests/lcd/frame_model.h"
#include "tests/support/frame_reader.h"

namespace {

TEST(WholeFrame, ClearSetsEveryPixelOff) {
  LcdFrame frame = sentinelFrame();
  // One lit pixel among the sentinels, so clearing has to replace 255 as well as 7.
  frame[0] = 255;
  clearFrame(frame);
  EXPECT_EQ(firstDifference(frame, LcdFrame{}), "");
}

TEST(WholeFrame, CopyImageReplacesEveryPixel) {
  LcdFrame image;
  for (std::size_t i = 0; i < kLcdFrameBytes; ++i) image[i] = i % 3 == 0 ? 255 : 0;
  LcdFrame frame = sentinelFrame();
  copyImage(frame, image);
  EXPECT_EQ(firstDifference(frame, image), "");
}

TEST(WholeFrame, MergeOverlayLightsOnlyWhereTheOverlayIsSet) {
  LcdFrame frame;
  LcdFrame overlay;
  LcdFrame expected;
  const std::uint8_t frameValues[] = {0, kSentinel, 255};
  const std::uint8_t overlayValues[] = {0, 1, 128, 255};
  // The frame value changes with every pixel and the overlay value with every third, so 12
  // consecutive pixels cover all pairs. Pixel 4, for example, has frame value 7 and overlay value
  // 1, and is expected to become 255.
  for (std::size_t i = 0; i < kLcdFrameBytes; ++i) {
    frame[i] = frameValues[i % 3];
    overlay[i] = overlayValues[(i / 3) % 4];
    expected[i] = overlay[i] != 0 ? 255 : frame[i];
  }
  mergeOverlay(frame, overlay);
  EXPECT_EQ(firstDifference(frame, expected), "");
}

TEST(WholeFrame, MergeOfEmptyOverlayLeavesTheFrame) {
  LcdFrame frame = sentinelFrame();
  // With the sentinel around them, these two pixels make the frame hold lit, dark and in-between
  // values, and the merge has to keep all three.
  frame[100] = 255;
  frame[200] = 0;
  const LcdFrame before = frame;
  mergeOverlay(frame, LcdFrame{});
  EXPECT_EQ(firstDifference(frame, before), "");
}

TEST(DrawGlyph, CellIsOpaqueAndLeavesSpacingColumnAndRowBelow) {
  LcdFrame frame;
  // A lit frame makes the blank's zeros visible. The loops look two pixels or less beyond the cell
  // on each side, which includes spacing column 37 and row 18 just below.
  frame.fill(255);
  drawGlyph(' ', 10, 20, frame, 2);  // cell at columns 32 to 36, rows 10 to 17
  for (int row = 8; row <= 19; ++row) {
    for (int column = 30; column <= 38; ++column) {
      const bool inCell = row >= 10 && row <= 17 && column >= 32 && column <= 36;
      EXPECT_EQ(frame[row * kLcdWidth + column], inCell ? 0 : 255)
          << "row " << row << " column " << column;
    }
  }
}

struct TextCase {
  const char* name;
  const char* text;
  int row;
  int x;
};
// GoogleTest finds this overload by argument type and prints the case's name in failure messages
// instead of its raw bytes.
void PrintTo(const TextCase& c, std::ostream* os) { *os << c.name; }

class DrawTextCells : public testing::TestWithParam<TextCase> {};

// Everything the text's cells cover takes the glyphs' values; nothing else changes.
TEST_P(DrawTextCells, TouchesExactlyItsCells) {
  const TextCase& c = GetParam();
  LcdFrame frame = sentinelFrame();
  drawText(c.text, c.row, c.x, frame);
  EXPECT_EQ(firstDifference(frame, expectedFrame(sentinelFrame(), lineCells(c.text, c.row, c.x))),
            "");
}

// Far wider than the frame: nothing may depend on a text's length.
const std::string kVeryLong(2000, 'M');

// The positions sit on the frame's limits: a cell at row 35 ends on row 42, the last one, and 26
// letters from column 5 end at 5 + 6 * 25 + 4 = 159, the last column. The bytes 0x01 and 0xc8 have
// no glyph, and 0xc8 is negative where char is signed.
INSTANTIATE_TEST_SUITE_P(
    Texts, DrawTextCells,
    testing::Values(TextCase{"Empty", "", 2, 45}, TextCase{"TwoLetters", "AB", 2, 45},
                    TextCase{"UnmappedCharacters", "a:b,c\x01\xc8", 15, 5},
                    TextCase{"BottomRowMark", ">", 35, 140},
                    TextCase{"FullWidthFromColumn5", "ABCDEFGHIJKLMNOPQRSTUVWXYZ", 28, 5},
                    TextCase{"TopLeftCorner", "0", 0, 0},
                    TextCase{"FarWiderThanTheFrame", kVeryLong.c_str(), 2, 5}),
    [](const auto& info) { return std::string(info.param.name); });

// A covers columns 45 to 49 and B columns 51 to 55, so 50 and 56 are the spacing columns that have
// to keep the sentinel.
TEST(DrawText, TwoLettersLeaveTheSpacingColumnsAlone) {
  LcdFrame frame = sentinelFrame();
  drawText("AB", 2, 45, frame);
  for (int row = 2; row <= 9; ++row) {
    EXPECT_EQ(frame[row * kLcdWidth + 50], kSentinel) << "row " << row;
    EXPECT_EQ(frame[row * kLcdWidth + 56], kSentinel) << "row " << row;
    EXPECT_NE(frame[row * kLcdWidth + 45], kSentinel) << "row " << row;
    EXPECT_NE(frame[row * kLcdWidth + 55], kSentinel) << "row " << row;
  }
  EXPECT_EQ(readText(frame, 2, 45, 2), "AB");
}

// A null text is an empty one: nothing drawn, and the window starts over.
TEST(DrawText, NullTextDrawsNothing) {
  LcdFrame frame = sentinelFrame();
  drawText(nullptr, 2, 45, frame);
  // A non-zero start makes the reset to 0 visible.
  scrollPosition = 5;
  drawScrollingText(nullptr, 2, 45, frame, 0);
  EXPECT_EQ(scrollPosition, 0u);
  EXPECT_EQ(firstDifference(frame, sentinelFrame()), "");
}

TEST(DrawText, UnmappedCharacterErasesItsCell) {
  LcdFrame frame;
  frame.fill(255);
  drawText(":", 15, 5, frame);
  for (int row = 15; row <= 22; ++row) {
    for (int column = 5; column <= 9; ++column) {
      EXPECT_EQ(frame[row * kLcdWidth + column], 0) << "row " << row << " column " << column;
    }
  }
}

// The longest link clock line reaches past the right edge; what lies beyond is cut off
// rather than wrapped into the start of the following rows.
TEST(DrawText, LineReachingPastTheRightEdgeIsClipped) {
  const char* line = "ABCDEFGHIJKLMNOPQRSTU";  // 21 cells from column 45: the last at 165
  LcdFrame frame = sentinelFrame();
  drawText(line, 28, 45, frame);
  // The twentieth letter starts at 45 + 6 * 19 = 159 and shows one column only. readText stops
  // before such a cut cell, so cellIs checks the T separately.
  EXPECT_EQ(readText(frame, 28, 45, 21), "ABCDEFGHIJKLMNOPQRS");
  EXPECT_TRUE(cellIs(frame, 28, 159, 'T'));
  // A write running on past column 159 would land at the start of the next row: the T's columns
  // 160 to 163 at 0 to 3, the U's 165 to 169 at 5 to 9. That is why row 36, one below the text, is
  // included.
  for (int row = 28; row <= 36; ++row) {
    for (int column = 0; column < 10; ++column) {
      EXPECT_EQ(frame[row * kLcdWidth + column], kSentinel) << "row " << row << " col " << column;
    }
  }
  EXPECT_EQ(firstDifference(frame, expectedFrame(sentinelFrame(), lineCells(line, 28, 45))), "");
}

// The frame between guard bytes, to see any write that strays outside it.
struct GuardedFrame {
  // Differs from 0, 255 and the sentinel, so a stray write of one of these values changes a guard
  // byte.
  static constexpr std::uint8_t kGuard = 0xA5;
  std::array<std::uint8_t, 256> before;
  LcdFrame frame;
  std::array<std::uint8_t, 256> after;

  GuardedFrame() {
    before.fill(kGuard);
    after.fill(kGuard);
    frame = sentinelFrame();
  }
  bool guardsIntact() const {
    for (std::uint8_t b : before) {
      if (b != kGuard) return false;
    }
    for (std::uint8_t b : after) {
      if (b != kGuard) return false;
    }
    return true;
  }
};
// Proves there is no padding between the three arrays. Without that, a write just past the frame
// could land in a gap that guardsIntact does not look at.
static_assert(sizeof(GuardedFrame) == 256 + kLcdFrameBytes + 256);

// Values on both sides of each limit: a cell at -7 still shows its last row and one at -8 shows
// none, while 42 shows one row and 43 none. The extremes would overflow if a cell offset were
// added in 32 bits.
const std::int32_t kRows[] = {INT32_MIN, -100000, -8, -7, -3,   0,        35,
                              36,        40,      42, 43, 1000, INT32_MAX};
// At -4 and 159 one column of the cell is visible, at -5 and 160 none; 155 is the last column
// where a whole cell fits.
const std::int32_t kColumns[] = {INT32_MIN, -1000, -5,  -4,  -1,   0,
                                 155,       157,   159, 160, 5000, INT32_MAX};
// Positions count cells of 6 columns and can be negative. With x = 159, position -27 gives column
// 159 - 162 = -3, which brings the cell's last two columns back into view.
const std::int32_t kPositions[] = {INT32_MIN, -27, -1, 0, 1, 19, 26, 27, INT32_MAX};

TEST(Clipping, GlyphDrawsOnlyItsVisiblePixelsWherever) {
  for (std::int32_t row : kRows) {
    for (std::int32_t x : kColumns) {
      for (std::int32_t position : kPositions) {
        GuardedFrame guarded;
        drawGlyph('@', row, x, guarded.frame, position);
        // The column is computed in 64 bits because 6 * INT32_MAX does not fit in 32; the model
        // then drops whatever lies outside the frame.
        const LcdFrame expected = expectedFrame(
            sentinelFrame(), {{row, std::int64_t{x} + 6 * std::int64_t{position}, '@'}});
        ASSERT_TRUE(guarded.guardsIntact()) << row << " " << x << " " << position;
        ASSERT_EQ(firstDifference(guarded.frame, expected), "")
            << row << " " << x << " " << position;
      }
    }
  }
}

// Both ways the screens draw a text: a line, and a scrolling window wide enough for the whole
// text, which then shows it from its first character as a line does.
struct LineDrawer {
  const char* name;
  void (*draw)(const char* text, std::int32_t row, std::int32_t x, LcdFrame& frame);
};

// The extra 600 columns add 100 cells to the window, more than the 57 characters of the text drawn
// here. The position is reset on every call because drawing can move it on.
void drawWholeWindow(const char* text, std::int32_t row, std::int32_t x, LcdFrame& frame) {
  scrollPosition = 0;
  drawScrollingText(text, row, x, frame, 6 * 100);
}

const LineDrawer kLineDrawers[] = {{"drawText", drawText}, {"drawScrollingText", drawWholeWindow}};

TEST(Clipping, TextLinesDrawOnlyTheirVisiblePixelsWherever) {
  const char* text = "The quick brown fox jumps over the lazy dog 0123456789 <>";
  for (const LineDrawer& drawer : kLineDrawers) {
    for (std::int32_t row : kRows) {
      for (std::int32_t x : kColumns) {
        GuardedFrame guarded;
        drawer.draw(text, row, x, guarded.frame);
        ASSERT_TRUE(guarded.guardsIntact()) << drawer.name << " " << row << " " << x;
        ASSERT_EQ(
            firstDifference(guarded.frame, expectedFrame(sentinelFrame(), lineCells(text, row, x))),
            "")
            << drawer.name << " " << row << " " << x;
      }
    }
  }
  scrollPosition = 0;
}

TEST(Clipping, ScrollingTextStaysInsideTheFrameWherever) {
  const char* text = "The quick brown fox jumps over the lazy dog 0123456789 <>";
  const std::int32_t extraWidths[] = {0, 40, 6 * 100, INT32_MAX, -7, INT32_MIN};
  for (std::int32_t row : kRows) {
    for (std::int32_t x : kColumns) {
      // The frame is reused for all widths and starts of one place, because only the guard bytes
      // are checked here and not the picture.
      GuardedFrame guarded;
      for (std::int32_t extraWidth : extraWidths) {
        // The last start value lies 16 below the top of the 32-bit range, so adding a window's
        // width to it wraps around.
        for (std::uint32_t start : {0u, 20u, 0xFFFFFFF0u}) {
          scrollPosition = start;
          drawScrollingText(text, row, x, guarded.frame, extraWidth);
          ASSERT_TRUE(guarded.guardsIntact()) << row << " " << x << " " << extraWidth;
        }
      }
    }
  }
  scrollPosition = 0;
}

}  // namespace
