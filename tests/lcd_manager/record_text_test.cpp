// The text form of the emulator's records, as the scenario runner hands them
// from its child process back to the test.
#include <gtest/gtest.h>

#include <string>
#include <tuple>

#include "standins/lcd_manager/emulator_control.h"
#include "standins/lcd_manager/recorder.h"

namespace {

using lcd_emulator::CallRecord;
using lcd_emulator::FrameCapture;
using lcd_emulator::Operation;

// Builds call and frame records, turns them into text and parses them back, then compares the copy
// with the original. The call cases compare through a tuple of references that covers only the
// members listed in it, so a member left out could be lost in the text unnoticed. The last test
// feeds damaged lines to the same parsers and expects a refusal.
auto fields(const CallRecord& c) {
  return std::tie(c.op, c.name, c.connection, c.device, c.connectionIn, c.deviceIn, c.updateWord,
                  c.format, c.buttonWord, c.buttonWordIn, c.nullPointer, c.displayName, c.words,
                  c.result, c.timeMs, c.sleptMs);
}

// Neighbouring numbers differ and several sit at the edge of their range, so a swapped field, a
// lost sign or a dropped top bit breaks the comparison.
CallRecord call(Operation op, std::string displayName) {
  CallRecord c;
  c.op = op;
  c.name = lcd_emulator::operationName(op);
  c.connection = -1;
  c.device = 2147483647;
  // The lowest 32-bit int, written as a subtraction because 2147483648 alone does not fit an int.
  c.connectionIn = -2147483647 - 1;
  c.deviceIn = 5;
  c.updateWord = 0x80000080;
  c.format = 1;
  c.buttonWord = 0xFFFFFFFF;
  c.buttonWordIn = 0x80000008;
  c.nullPointer = true;
  c.displayName = std::move(displayName);
  c.words = {1, 2, 3, 4};
  c.result = 1225;
  // Cut to 32 bits this would come back as 1.
  c.timeMs = 0x1'0000'0001;  // beyond 32 bits
  c.sleptMs = 15;
  return c;
}

struct CallCase {
  const char* name;
  CallRecord record;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// CallCase.
void PrintTo(const CallCase& c, std::ostream* out) { *out << c.name; }

class CallText : public ::testing::TestWithParam<CallCase> {};

TEST_P(CallText, EveryFieldSurvivesTheRoundTrip) {
  const CallRecord& original = GetParam().record;
  const std::string text = lcd_emulator::callText(original);
  // A record must fill exactly one line, even when the display name itself holds a newline, as in
  // separatorsInName.
  EXPECT_EQ(text.find('\n'), std::string::npos) << text;

  CallRecord parsed;
  ASSERT_TRUE(lcd_emulator::parseCallText(text, &parsed)) << text;
  EXPECT_EQ(fields(parsed), fields(original)) << text;
}

INSTANTIATE_TEST_SUITE_P(
    Records, CallText,
    ::testing::Values(CallCase{"defaults",
                               [] {
                                 CallRecord c;  // named as the emulator names every record
                                 c.name = lcd_emulator::operationName(c.op);
                                 return c;
                               }()},
                      CallCase{"connect", call(Operation::connect, "EZR CPU and System Info")},
                      CallCase{"emptyName", call(Operation::updateBitmap, "")},
                      CallCase{"separatorsInName", call(Operation::connect, "a b\tc\nd x")},
                      CallCase{"highBytesInName", call(Operation::connect, "\xff\x80\x01")}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FrameText, EveryFieldAndPixelSurvivesTheRoundTrip) {
  FrameCapture original;
  original.index = 7;
  original.timeMs = 0x1'0000'0002;
  original.device = 3;
  original.updateWord = 0x80000080;
  for (std::size_t i = 0; i < original.pixels.size(); ++i) {
    // The factor is odd, so any 256 pixels in a row all differ: pixel 8 holds 248 and pixel 9
    // holds 279 - 256 = 23. A shifted or dropped pixel therefore shows.
    original.pixels[i] = static_cast<std::uint8_t>(i * 31);
  }

  FrameCapture parsed;
  ASSERT_TRUE(lcd_emulator::parseFrameText(lcd_emulator::frameText(original), &parsed));
  EXPECT_EQ(std::tie(parsed.index, parsed.timeMs, parsed.device, parsed.updateWord, parsed.pixels),
            std::tie(original.index, original.timeMs, original.device, original.updateWord,
                     original.pixels));
}

// A line cut short (a child that died while writing) or of another shape is
// refused and leaves the record alone.
TEST(RecordText, MalformedLinesAreRefused) {
  // The name is the last field, one byte as two hex digits after an "x", so the cases below can
  // damage it by cutting at the last space.
  const std::string good = lcd_emulator::callText(call(Operation::open, "x"));
  const std::string cases[] = {
      "",
      good.substr(0, good.size() / 2),
      good + " 5",
      "10" + good.substr(good.find(' ')),       // no such slot
      good.substr(0, good.size() - 1),          // odd number of hex digits
      good.substr(0, good.rfind(' ')) + " 41",  // name field without its "x"
      good.substr(0, good.rfind(' ')) + " xzz",
  };
  for (const std::string& text : cases) {
    CallRecord record;
    // A marker: a parser that stored fields before noticing the damage could leave 1225 here.
    record.result = 42;
    EXPECT_FALSE(lcd_emulator::parseCallText(text, &record)) << text;
    EXPECT_EQ(record.result, 42u) << text;
  }

  FrameCapture frame;
  const std::string frameLine = lcd_emulator::frameText(frame);
  // Two digits are one whole pixel, so the digit count stays even and only the pixel count is
  // wrong.
  EXPECT_FALSE(lcd_emulator::parseFrameText(frameLine.substr(0, frameLine.size() - 2), &frame));
  EXPECT_FALSE(lcd_emulator::parseFrameText("1 2 3 4 x00", &frame));
}

}  // namespace
