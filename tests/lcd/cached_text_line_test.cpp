#include "lcd/cached_text_line.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "lcd/drawing.h"
#include "tests/lcd/frame_model.h"
#include "tests/support/frame_reader.h"

namespace {

// One draw of a sequence: the background it is drawn over, and what is drawn where.
struct Draw {
  int background;  // which of the two backgrounds
  const char* text;
  std::int32_t row;
  std::int32_t x;
};

struct Sequence {
  const char* name;
  std::vector<Draw> draws;
};

void PrintTo(const Sequence& s, std::ostream* out) { *out << s.name; }

class CachedTextLineSequences : public ::testing::TestWithParam<Sequence> {};

// After every draw the line's rows hold exactly what drawText leaves over the background, and
// every other row keeps what the frame held, whatever was drawn before.
TEST_P(CachedTextLineSequences, LeavesWhatDrawTextLeavesOverTheBackground) {
  LcdFrame backgrounds[2];
  for (std::size_t i = 0; i < kLcdFrameBytes; ++i) {
    backgrounds[0][i] = i % 7 == 0 ? 255 : 0;
    backgrounds[1][i] = i % 5 == 0 ? 255 : 0;
  }
  CachedTextLine line;
  int step = 0;
  for (const Draw& d : GetParam().draws) {
    SCOPED_TRACE(step++);
    const LcdFrame& background = backgrounds[d.background];
    LcdFrame expected = sentinelFrame();
    for (std::int32_t r = std::max(d.row, 0); r < std::min(d.row + 8, kLcdHeight); ++r) {
      for (std::int32_t c = 0; c < kLcdWidth; ++c) {
        const auto i = static_cast<std::size_t>(r * kLcdWidth + c);
        expected[i] = background[i];
      }
    }
    drawText(d.text, d.row, d.x, expected);
    LcdFrame frame = sentinelFrame();
    line.draw(d.text, d.row, d.x, background, frame);
    ASSERT_EQ(firstDifference(frame, expected), "");
  }
}

const std::string kLong(80, 'W');
// Longer than everything the line holds: comparing it with a kept text must not read past it.
const std::string kVeryLong(2000, 'M');

INSTANTIATE_TEST_SUITE_P(
    Sequences, CachedTextLineSequences,
    ::testing::Values(
        Sequence{"the same text again",
                 {{0, "Voltage 1.35 V", 28, 45}, {0, "Voltage 1.35 V", 28, 45}}},
        Sequence{"another text",
                 {{0, "CORE Freq 2200 MHz", 2, 45},
                  {0, "CORE Freq 1800 MHz", 2, 45},
                  {0, "CORE Freq 2200 MHz", 2, 45}}},
        Sequence{"a text that is a prefix of the last one",
                 {{0, "HT Freq 800 MHz", 28, 5}, {0, "HT Freq 80", 28, 5}}},
        Sequence{"another background",
                 {{0, "Voltage 1.35 V", 28, 45},
                  {1, "Voltage 1.35 V", 28, 45},
                  {0, "Voltage 1.35 V", 28, 45}}},
        Sequence{"another place",
                 {{0, "1000 MHz", 28, 45}, {0, "1000 MHz", 15, 45}, {0, "1000 MHz", 15, 5}}},
        Sequence{"past the right edge and the bottom",
                 {{0, "HT Freq Not supported", 28, 45},
                  {0, "HT Freq Not supported", 28, 45},
                  {0, "AB", 38, 150},
                  {0, "AB", 38, 150}}},
        Sequence{"empty and null texts", {{1, "", 2, 45}, {1, nullptr, 2, 45}}},
        Sequence{"a text too long to keep",
                 {{0, kLong.c_str(), 2, 5}, {0, kLong.c_str(), 2, 5}, {0, "short", 2, 5}}},
        Sequence{"a kept text, then one too long to keep",
                 {{0, "short", 2, 5}, {0, kVeryLong.c_str(), 2, 5}, {0, "short", 2, 5}}}));

}  // namespace
