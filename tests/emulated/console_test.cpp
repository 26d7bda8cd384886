/*
 * Checks the console side of the emulated platform: formatted output, scripted input, message
 * boxes, process exit and the texts of system error codes. The tests call the platform functions
 * as a program would and then look at what the emulated machine, reached through the fixture as m,
 * has recorded. Input has to be scripted before it is read, and output and reads share one event
 * list, so their order can be checked. Message texts are allocated for the caller, and the machine
 * counts allocations and frees so that a leak shows. The exit test runs in a child process,
 * because the call under test ends the process it runs in.
 */
#include <array>
#include <cstring>
#include <string>

#include "platform/platform.h"
#include "tests/emulated/fixture.h"
#include "tests/support/child_process.h"

namespace {

using ConsoleTest = EmulatedTest;

TEST_F(ConsoleTest, PrintOutIsCaptured) {
  // The result is the number of characters written, as with printf. The code 1722 is 0x6ba, padded
  // to eight digits, and the whole line with its newline comes to 38 characters.
  EXPECT_EQ(platform::printOut("%s: error 0x%08x occurred:\n", "kxLcdInit", 1722u), 38);
  EXPECT_EQ(platform::printOut("press enter to exit\n"), 20);
  EXPECT_EQ(m.capturedOut, "kxLcdInit: error 0x000006ba occurred:\npress enter to exit\n");
}

TEST_F(ConsoleTest, LongOutputIsNotCut) {
  // The text is long enough to overrun a formatting buffer of the usual few hundred or few
  // thousand bytes, so a fixed limit below 5000 would show as a cut.
  const std::string text(5000, 'x');
  platform::printOut("%s", text.c_str());
  EXPECT_EQ(m.capturedOut, text);
}

TEST_F(ConsoleTest, ReadInCharTakesTheScriptThenEnds) {
  // The last byte is 0xff on purpose. Read as a signed character it would become -1, which is the
  // mark for the end of input, so it has to come back as 255.
  m.scriptedIn = "a\n\xff";
  EXPECT_EQ(platform::readInChar(), 'a');
  EXPECT_EQ(platform::readInChar(), '\n');
  EXPECT_EQ(platform::readInChar(), 0xff);
  EXPECT_EQ(platform::readInChar(), -1);
  // The end of the input is lasting: a second read after it gives -1 again.
  EXPECT_EQ(platform::readInChar(), -1);
}

TEST_F(ConsoleTest, MessageBoxesAreLoggedAndObserved) {
  std::string seen;
  // The hook receives the finished record. It joins caption and text in the opposite order to the
  // call's arguments, so a mix-up of the two would show in the string.
  m.onMessageBox = [&](const emulated::MessageBoxRecord& box) {
    seen = box.caption + "|" + box.text;
  };
  platform::messageBox("No driver", "EZR LCD Keyboard Applet", 0x10);
  ASSERT_EQ(m.messageBoxes.size(), 1u);
  EXPECT_EQ(m.messageBoxes[0].text, "No driver");
  EXPECT_EQ(m.messageBoxes[0].caption, "EZR LCD Keyboard Applet");
  EXPECT_EQ(m.messageBoxes[0].style, 0x10u);
  EXPECT_EQ(seen, "EZR LCD Keyboard Applet|No driver");
}

// Output and reads in the order they happened, reads at the end of the
// input too.
TEST_F(ConsoleTest, OutputAndReadsKeepOneOrder) {
  // One scripted character serves the first read and leaves the second to meet the end of the
  // input, which must be logged as an event as well.
  m.scriptedIn = "x";
  platform::printOut("first %d\n", 1);
  EXPECT_EQ(platform::readInChar(), 'x');
  platform::printOut("second\n");
  platform::printOut("third\n");
  EXPECT_EQ(platform::readInChar(), -1);

  using Kind = emulated::ConsoleEvent::Kind;
  ASSERT_EQ(m.console.size(), 5u);
  const Kind kinds[] = {Kind::output, Kind::read, Kind::output, Kind::output, Kind::read};
  // The index is printed with a failure, so the event that is out of place can be told from the
  // others.
  for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(m.console[i].kind, kinds[i]) << i;
  EXPECT_EQ(m.console[0].text, "first 1\n");
  EXPECT_EQ(m.console[1].read, 'x');
  EXPECT_EQ(m.console[2].text, "second\n");
  EXPECT_EQ(m.console[3].text, "third\n");
  EXPECT_EQ(m.console[4].read, -1);
}

// What is open while a box shows: the handles of each kind at that moment.
TEST_F(ConsoleTest, ABoxRecordsWhatIsOpenWhileItShows) {
  const platform::Handle event = platform::createManualResetEvent();
  const platform::Handle set = platform::setupDiGetClassDevs(kToolsInterfaceClass, 0x12);
  // The set is destroyed before the first box, so the box must count the event alone. A tally of
  // handles ever opened would show the set too.
  platform::setupDiDestroyDeviceInfoList(set);
  platform::messageBox("one", "caption", 0);
  platform::closeHandle(event);
  platform::messageBox("two", "caption", 0);

  ASSERT_EQ(m.messageBoxes.size(), 2u);
  std::array<std::uint64_t, emulated::kHandleKindCount> first{};
  // Whole arrays are compared, so this single 1 also demands a 0 for the other kinds of handle.
  first[static_cast<std::size_t>(emulated::HandleKind::event)] = 1;
  EXPECT_EQ(m.messageBoxes[0].openWhileShown, first);
  EXPECT_EQ(m.messageBoxes[1].openWhileShown,
            (std::array<std::uint64_t, emulated::kHandleKindCount>{}));
}

TEST_F(ConsoleTest, ExitProcessFlushesStandardOutputAndEndsWithItsStatus) {
  const ChildOutcome outcome = runInChild([] {
    // This sets the flag in the child's own machine, so that printOut also reaches the real
    // standard output, which the parent collects.
    emulated::machine().echoOut = true;
    platform::printOut("bye %d\n", 7);
    // Standard output is buffered when it does not go to a terminal, so without a flush on this
    // path the line printed just before could be lost.
    platform::exitProcess(3);
  });
  EXPECT_EQ(outcome.exitStatus, 3);
  EXPECT_EQ(outcome.out, "bye 7\n");
  EXPECT_EQ(outcome.err, "") << "standard error is not standard output";
}

// A null text means that the code must yield no message at all.
struct MessageCase {
  std::uint32_t code;
  const char* text;
};

class SystemMessageTest : public EmulatedTest, public ::testing::WithParamInterface<MessageCase> {};

TEST_P(SystemMessageTest, TextOfTheCode) {
  // The pointer starts out as neither null nor valid, so the check for null further down passes
  // only if the call itself has cleared it.
  char* text = reinterpret_cast<char*>(0x1);
  const std::uint32_t length = platform::systemMessageText(GetParam().code, 0x400, &text);
  if (GetParam().text == nullptr) {
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(text, nullptr);
  } else {
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, GetParam().text);
    // The length counts the closing carriage return and newline but not the terminator: "Access is
    // denied." has 17 characters and is reported as 19.
    EXPECT_EQ(length, std::strlen(GetParam().text));
  }
  // This runs for the codes without a text too, where the pointer is null, and the two counts must
  // agree in both cases.
  platform::freeSystemMessage(text);
  EXPECT_EQ(m.messageTextsAllocated(), m.messageTextsFreed());
}

INSTANTIATE_TEST_SUITE_P(
    Codes, SystemMessageTest,
    ::testing::Values(MessageCase{2, "The system cannot find the file specified.\r\n"},
                      MessageCase{5, "Access is denied.\r\n"},
                      MessageCase{87, "The parameter is incorrect.\r\n"},
                      MessageCase{1062, "The service has not been started.\r\n"},
                      MessageCase{1167, "The device is not connected.\r\n"},
                      MessageCase{1247,
                                  "An attempt was made to perform an initialization operation when "
                                  "initialization has already been completed.\r\n"},
                      MessageCase{1722, "The RPC server is unavailable.\r\n"},
                      // A text with an insert, asked without "ignore inserts": none.
                      MessageCase{193, nullptr}, MessageCase{0xDEADBEEF, nullptr},
                      MessageCase{12345, nullptr}));

TEST_F(ConsoleTest, MessageTextsAreCounted) {
  char* a = nullptr;
  char* b = nullptr;
  platform::systemMessageText(2, 0x400, &a);
  platform::systemMessageText(1722, 0, &b);
  EXPECT_EQ(m.messageTextsAllocated(), 2u);
  EXPECT_EQ(m.messageTextsFreed(), 0u);
  platform::freeSystemMessage(a);
  // Freeing null is allowed and is not counted, so the count of frees stays at 1 after this call.
  platform::freeSystemMessage(nullptr);
  EXPECT_EQ(m.messageTextsFreed(), 1u);
  platform::freeSystemMessage(b);
  EXPECT_EQ(m.messageTextsFreed(), 2u);
}

TEST_F(ConsoleTest, UnknownLanguageHasNoText) {
  char* text = nullptr;
  // Code 2 does have a text under language 0x400, so it is the language that makes this lookup
  // fail.
  EXPECT_EQ(platform::systemMessageText(2, 0x407, &text), 0u);
  EXPECT_EQ(text, nullptr);
}

TEST_F(ConsoleTest, MessageTextCallsAreRecordedWithTheirLanguage) {
  char* text = nullptr;
  platform::systemMessageText(1722, 0x400, &text);
  platform::freeSystemMessage(text);
  // The failed lookup must leave a record as well, with found set to false, so that a test can see
  // which language was asked for.
  platform::systemMessageText(2, 0x407, &text);
  ASSERT_EQ(m.messageTextCalls.size(), 2u);
  EXPECT_EQ(m.messageTextCalls[0].code, 1722u);
  EXPECT_EQ(m.messageTextCalls[0].languageId, 0x400u);
  EXPECT_TRUE(m.messageTextCalls[0].found);
  EXPECT_EQ(m.messageTextCalls[1].languageId, 0x407u);
  EXPECT_FALSE(m.messageTextCalls[1].found);
}

}  // namespace
