#include "lcd/cached_text_line.h"

#include <gtest/gtest.h>

#include <string>

#include "lcd/drawing.h"
#include "tests/lcd/frame_model.h"
#include "tests/support/frame_reader.h"

namespace {

// One draw of a sequence: the frame's pixels before it, and what is drawn where.
struct Draw {
  std::uint8_t background;  // every pixel before the draw, or kSentinel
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

// After every draw the frame holds exactly what drawText leaves, whatever was drawn before.
TEST_P(CachedTextLineSequences, LeavesWhatDrawTextLeaves) {
  CachedTextLine line;
  int step = 0;
  for (const Draw& d : GetParam().draws) {
    SCOPED_TRACE(step++);
    LcdFrame frame;
    frame.fill(d.background);
    // A mark under the spacing column and one below the band, which must survive.
    frame[static_cast<std::size_t>(((d.row + 3) % kLcdHeight) * kLcdWidth + 5)] = 255;
    LcdFrame expected = frame;
    drawText(d.text, d.row, d.x, expected);
    line.draw(d.text, d.row, d.x, frame);
    ASSERT_EQ(firstDifference(frame, expected), "");
  }
}

const std::string kLong(80, 'W');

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
        Sequence{"other pixels under the line",
                 {{0, "Voltage 1.35 V", 28, 45},
                  {kSentinel, "Voltage 1.35 V", 28, 45},
                  {255, "Voltage 1.35 V", 28, 45}}},
        Sequence{"another place",
                 {{0, "1000 MHz", 28, 45}, {0, "1000 MHz", 15, 45}, {0, "1000 MHz", 15, 5}}},
        Sequence{"past the right edge and the bottom",
                 {{0, "HT Freq Not supported", 28, 45},
                  {0, "HT Freq Not supported", 28, 45},
                  {0, "AB", 38, 150},
                  {0, "AB", 38, 150}}},
        Sequence{"empty and null texts", {{kSentinel, "", 2, 45}, {kSentinel, nullptr, 2, 45}}},
        Sequence{"a text too long to keep",
                 {{0, kLong.c_str(), 2, 5}, {0, kLong.c_str(), 2, 5}, {0, "short", 2, 5}}}));

}  // namespace
