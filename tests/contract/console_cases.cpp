// The C runtime's standard output and input.
#include "tests/contract/backend.h"

namespace {

using ConsoleContract = ContractTest;

TEST_F(ConsoleContract, OutputGoesToStandardOutputOnly) {
  contract::beginConsoleCapture("");
  const int written = platform::printOut("%s: error 0x%08x occurred:\n", "kxLcdInit", 1722u);
  const contract::ConsoleCapture captured = contract::endConsoleCapture();
  EXPECT_EQ(written, 38);
  EXPECT_EQ(captured.out, "kxLcdInit: error 0x000006ba occurred:\n");
  EXPECT_EQ(captured.err, "");
}

// Each read takes one character off the input, so what the program left
// unread is still there; the end of the input reads as -1.
TEST_F(ConsoleContract, EachReadConsumesOneCharacter) {
  contract::beginConsoleCapture("a\n\xff");
  const int first = platform::readInChar();
  const int second = platform::readInChar();
  const int third = platform::readInChar();
  const int end = platform::readInChar();
  const int again = platform::readInChar();
  contract::endConsoleCapture();
  EXPECT_EQ(first, 'a');
  EXPECT_EQ(second, '\n');
  EXPECT_EQ(third, 0xff);
  EXPECT_EQ(end, -1);
  EXPECT_EQ(again, -1);
}

}  // namespace
