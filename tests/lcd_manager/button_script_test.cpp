// The soft-button scripts of the emulator, the simulator and the tests.
#include "standins/lcd_manager/button_script.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using lcd_emulator::ButtonScript;
using lcd_emulator::parseButtonScript;

TEST(ButtonScript, ReadsWordsAndPositions) {
  struct Case {
    const char* text;
    ButtonScript steps;
  };
  // Words and positions may be decimal or hexadecimal, with 0x or 0X, so 0XC@0x10 means word 12
  // from position 16. The last case holds the largest 32-bit word and the largest 64-bit position.
  const Case cases[] = {
      {"8@1000", {{8, 1000}}},
      {"8@1000,0@1100", {{8, 1000}, {0, 1100}}},
      {"0x8@0,0XC@0x10", {{8, 0}, {12, 16}}},
      {"4@5,8@5", {{4, 5}, {8, 5}}},  // two steps at one position: the later wins
      {"4294967295@18446744073709551615", {{0xFFFFFFFF, 0xFFFFFFFFFFFFFFFF}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto steps = parseButtonScript(c.text);
    // Ends the test before an empty result is dereferenced.
    ASSERT_TRUE(steps.has_value());
    EXPECT_EQ(*steps, c.steps);
  }
}

TEST(ButtonScript, RefusesAnythingElse) {
  // The two long numbers are one above the largest word and the largest position. Positions that
  // go backwards are refused, although equal ones are accepted.
  for (const char* text : {"", "8", "@100", "8@", "8@100,", ",8@100", "8@100,,0@200", "8@200,0@100",
                           "4294967296@0", "8@18446744073709551616", "-8@0", "+8@0", "8@-1", " 8@0",
                           "8@0 ", "0x@5", "8@1e3", "8@0x", "8@@0"}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(parseButtonScript(text).has_value());
  }
}

TEST(ButtonScript, TheWordIsTheLastBegunStep) {
  const ButtonScript script = *parseButtonScript("8@100,0@200,4@200,12@300");
  struct Case {
    std::uint64_t position;
    std::uint32_t word;
  };
  // Each step is probed at its own position and just before the next. At 200 two steps begin, and
  // the later one gives 4.
  for (const Case c :
       {Case{0, 0}, {99, 0}, {100, 8}, {199, 8}, {200, 4}, {299, 4}, {300, 12}, {~0ull, 12}}) {
    SCOPED_TRACE(c.position);
    EXPECT_EQ(lcd_emulator::buttonWordAt(script, c.position), c.word);
  }
  // Without steps the word is 0, as it is before a first step.
  EXPECT_EQ(lcd_emulator::buttonWordAt({}, 5), 0u);
}

}  // namespace
