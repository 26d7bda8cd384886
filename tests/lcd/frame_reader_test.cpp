/*
 * Checks the reader that turns pixels back into text, which other drawing tests rely on. Each test
 * draws known text and reads it back whole, trimmed, shifted by a column or cut by the frame's
 * edge. A cell that matches no glyph reads as '?', while readText ends at a cell that does not
 * fit.
 */
#include "tests/support/frame_reader.h"

#include <gtest/gtest.h>

#include <string>

#include "lcd/drawing.h"
#include "tests/lcd/frame_model.h"

namespace {

TEST(FrameReader, ReadsBackEveryDrawableCharacter) {
  const char* lines[] = {"ABCDEFGHIJKLMNOPQRSTUVWXYZ", "abcdefghijklmnopqrstuvwxyz",
                         "0123456789!@%()*+-/=&. <>"};
  // The lines land on rows 2, 15 and 28. The third has 25 characters, so its 26th cell reads as a
  // blank and is trimmed.
  int row = 2;
  for (const char* line : lines) {
    LcdFrame frame;
    clearFrame(frame);
    drawText(line, row, 5, frame);
    EXPECT_EQ(readText(frame, row, 5, 26), line);
    row += 13;
  }
}

TEST(FrameReader, ReadsUnmappedAsBlankAndTrimsTrailingBlanks) {
  LcdFrame frame;
  clearFrame(frame);
  drawText("CORE Freq: 2200 MHz", 2, 45, frame);
  EXPECT_EQ(readText(frame, 2, 45, 19), "CORE Freq  2200 MHz");
  EXPECT_EQ(readText(frame, 2, 45, 30), "CORE Freq  2200 MHz");
  EXPECT_EQ(readText(frame, 2, 45, 4), "CORE");
  // Nothing was drawn on row 15, so the blanks are trimmed down to an empty string.
  EXPECT_EQ(readText(frame, 15, 45, 10), "");
}

TEST(FrameReader, CellMatchingNoGlyphReadsAsQuestionMark) {
  LcdFrame frame = sentinelFrame();
  drawText("A", 2, 5, frame);
  EXPECT_EQ(readText(frame, 2, 5, 2), "A?");
  frame[3 * kLcdWidth + 5] = 255;  // one stray pixel in the A's cell
  EXPECT_EQ(readCell(frame, 2, 5), '?');
  EXPECT_EQ(readCell(frame, 2, 6), '?');  // off by one column
}

TEST(FrameReader, StopsAtTheFrameEdge) {
  LcdFrame frame;
  clearFrame(frame);
  drawText("ABCDEFGHIJKLMNOPQRSTU", 35, 45, frame);
  EXPECT_EQ(readText(frame, 35, 45, 21), "ABCDEFGHIJKLMNOPQRS");
  EXPECT_TRUE(cellIs(frame, 35, 159, 'T'));
  EXPECT_FALSE(cellIs(frame, 35, 159, 'A'));  // A's left column is not lit in row 2
  EXPECT_FALSE(cellIs(frame, 35, 165, 'U'));  // nothing of it is visible
  EXPECT_EQ(readText(frame, 36, 45, 3), "");
  EXPECT_EQ(readText(frame, -1, 45, 3), "");
  // A cell at column 157 would end at 161, past the edge.
  EXPECT_EQ(readCell(frame, 35, 157), '?');
}

TEST(FrameReader, CellIsComparesTheWholeVisibleCell) {
  LcdFrame frame;
  clearFrame(frame);
  drawText("g", 28, 100, frame);
  EXPECT_TRUE(cellIs(frame, 28, 100, 'g'));
  EXPECT_FALSE(cellIs(frame, 28, 100, 'q'));
  EXPECT_TRUE(cellIs(frame, 28, 110, ' '));
  EXPECT_TRUE(cellIs(frame, 28, 110, ':'));  // unmapped characters draw the blank
}

}  // namespace
