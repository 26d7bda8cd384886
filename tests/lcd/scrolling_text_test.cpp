/*
 * Follows a scrolling text from call to call. drawScrollingText takes its starting character from
 * the global scrollPosition and moves it on, so the tests check both what a call shows and the
 * position it leaves for the next. The window is 19 cells wide plus one for every whole 6 columns
 * of extra width. As the position belongs to no particular text, the fixtures set it to 0 before
 * and after each test, and calls within a test depend on their order.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lcd/drawing.h"
#include "tests/lcd/frame_model.h"
#include "tests/support/frame_reader.h"

namespace {

class ScrollingText : public testing::Test {
 protected:
  void SetUp() override { scrollPosition = 0; }
  void TearDown() override { scrollPosition = 0; }
};

// What one call is expected to show, as the index of the first character, and the position it
// leaves behind.
struct Step {
  int windowStart;
  std::uint32_t positionAfter;
};

struct SequenceCase {
  const char* name;
  std::string text;
  int x;
  int extraWidth;
  int window;
  std::vector<Step> steps;
};
void PrintTo(const SequenceCase& c, std::ostream* os) { *os << c.name; }

class ScrollingSequence : public testing::TestWithParam<SequenceCase> {
 protected:
  void SetUp() override { scrollPosition = 0; }
  void TearDown() override { scrollPosition = 0; }
};

// Each call draws into an untouched frame: the window's characters read back, and the cells
// after them (as far as they fit) still read as untouched '?'.
TEST_P(ScrollingSequence, ShowsTheWindowsInTurn) {
  const SequenceCase& c = GetParam();
  constexpr int kRow = 2;
  for (std::size_t call = 0; call < c.steps.size(); ++call) {
    const Step& step = c.steps[call];
    LcdFrame frame = sentinelFrame();
    drawScrollingText(c.text.c_str(), kRow, c.x, frame, c.extraWidth);

    const int remaining = static_cast<int>(c.text.size()) - step.windowStart;
    const int drawn = std::min(c.window, remaining);
    std::string expected = c.text.substr(step.windowStart, drawn);
    // Adds a '?' for each untouched cell up to one past the window, if it fits. A 25-cell window
    // from column 5 has room for the next cell, as 5 + 150 + 4 = 159; a 19-cell window from column
    // 45 has not, as 45 + 114 + 4 = 163.
    for (int i = drawn; i <= c.window && c.x + 6 * i + 4 < kLcdWidth; ++i) expected += '?';
    EXPECT_EQ(readText(frame, kRow, c.x, c.window + 1), expected) << "call " << call + 1;
    EXPECT_EQ(scrollPosition, step.positionAfter) << "call " << call + 1;
  }
}

const std::string k21 = "ABCDEFGHIJKLMNOPQRSTU";
const std::string k30 = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123";

// The position moves on while position + window - 1 is below the text's length. With 21 characters
// and 19 cells that holds for 0, 1 and 2; at 3 the sum is 21, so the call shows the start again
// and leaves 0. The start therefore appears twice in a row. An extra width of 5 adds no cell, 6
// adds one and 40 adds six.
INSTANTIATE_TEST_SUITE_P(
    Texts, ScrollingSequence,
    testing::Values(
        SequenceCase{"ShorterThanWindow", "Short text", 45, 0, 19, {{0, 0}, {0, 0}, {0, 0}}},
        SequenceCase{
            "ExactlyTheWindow", "ABCDEFGHIJKLMNOPQRS", 45, 0, 19, {{0, 1}, {0, 0}, {0, 1}, {0, 0}}},
        SequenceCase{"LongerThanWindow", k21, 45, 0, 19, {{0, 1}, {1, 2}, {2, 3}, {0, 0}, {0, 1}}},
        SequenceCase{"Empty", "", 45, 0, 19, {{0, 0}, {0, 0}}},
        SequenceCase{"PartCellOfWidthIsIgnored", k21, 45, 5, 19, {{0, 1}, {1, 2}, {2, 3}, {0, 0}}},
        SequenceCase{"OneCellWider", k21, 5, 6, 20, {{0, 1}, {1, 2}, {0, 0}, {0, 1}}},
        SequenceCase{"WideWindowFromColumn5",
                     k30,
                     5,
                     40,
                     25,
                     {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 5}, {5, 6}, {0, 0}, {0, 1}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ScrollingText, WideWindowEndsAtColumn153) {
  LcdFrame frame = sentinelFrame();
  drawScrollingText(k30.c_str(), 15, 5, frame, 40);
  std::vector<ModelCell> cells;
  for (int i = 0; i < 25; ++i) cells.push_back({15, 5 + 6 * i, k30[i]});
  EXPECT_EQ(firstDifference(frame, expectedFrame(sentinelFrame(), cells)), "");
  EXPECT_TRUE(cellIs(frame, 15, 149, k30[24]));
  for (int row = 15; row <= 22; ++row) {
    for (int column = 154; column < kLcdWidth; ++column) {  // a 26th cell would fit here
      EXPECT_EQ(frame[row * kLcdWidth + column], kSentinel) << "row " << row << " col " << column;
    }
  }
}

TEST_F(ScrollingText, CellsBeyondAShortTextKeepWhatTheyHeld) {
  LcdFrame frame;
  clearFrame(frame);
  drawText("XXXXXXXXXXXXXXXXXXX", 28, 45, frame);
  // The frame is not cleared in between, so the X cells after the two letters remain.
  drawScrollingText("AB", 28, 45, frame, 0);
  EXPECT_EQ(readText(frame, 28, 45, 19), "ABXXXXXXXXXXXXXXXXX");
}

// The position belongs to no text: a position left by a longer text starts a shorter one
// over from its first character.
TEST_F(ScrollingText, PositionLeftByALongerTextRestartsAShorterOne) {
  LcdFrame frame;
  for (int i = 0; i < 5; ++i) drawScrollingText(k30.c_str(), 2, 45, frame, 0);
  ASSERT_EQ(scrollPosition, 5u);
  clearFrame(frame);
  // Position 5 fails the test for 21 characters, as 5 + 18 = 23, so the text starts over and
  // leaves 0.
  drawScrollingText(k21.c_str(), 2, 45, frame, 0);
  EXPECT_EQ(readText(frame, 2, 45, 19), k21.substr(0, 19));
  EXPECT_EQ(scrollPosition, 0u);

  for (int i = 0; i < 2; ++i) drawScrollingText(k30.c_str(), 2, 45, frame, 0);
  ASSERT_EQ(scrollPosition, 2u);
  clearFrame(frame);
  drawScrollingText(k21.c_str(), 2, 45, frame, 0);  // 2 + 18 < 21: window at 2 still fits
  EXPECT_EQ(readText(frame, 2, 45, 19), k21.substr(2, 19));
  EXPECT_EQ(scrollPosition, 3u);
}

// Near the top of the 32-bit range the unsigned test wraps and passes; the window then lies
// past the text's end and nothing of it is read or drawn.
TEST_F(ScrollingText, WrappedPositionReadsNothingPastTheText) {
  // 0xFFFFFFF0 + 18 wraps to 2, which is below 21, so the call does not start over and just adds 1
  // to the position.
  scrollPosition = 0xFFFFFFF0u;
  LcdFrame frame = sentinelFrame();
  drawScrollingText(k21.c_str(), 2, 45, frame, 0);
  EXPECT_EQ(firstDifference(frame, sentinelFrame()), "");
  EXPECT_EQ(scrollPosition, 0xFFFFFFF1u);
}

TEST_F(ScrollingText, NegativeWidthDrawsNothing) {
  LcdFrame frame = sentinelFrame();
  // Minus 114 columns takes away exactly the 19 cells of the basic window, leaving none.
  drawScrollingText(k21.c_str(), 2, 45, frame, -6 * 19);
  EXPECT_EQ(firstDifference(frame, sentinelFrame()), "");
}

}  // namespace
