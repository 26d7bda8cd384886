// The console report of a failed LCD manager call.
#include "lcdclient/error_reporter.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/emulated/machine.h"
#include "platform/platform.h"
#include "tests/support/child_process.h"
#include "tests/support/fresh_machine.h"

namespace {

// What the system says for `code`; empty when it has nothing.
std::string systemText(std::uint32_t code) {
  char* text = nullptr;
  platform::systemMessageText(code, 0x400, &text);
  std::string result = text != nullptr ? text : "";
  platform::freeSystemMessage(text);
  return result;
}

using ErrorReporterTest = test_support::FreshMachineTest<>;

TEST_F(ErrorReporterTest, SuccessWritesNothingReadsNothingAndReturns) {
  emulated::machine().scriptedIn = "\n";

  reportLcdFailure(0, "kxLcdInit");

  EXPECT_EQ(emulated::machine().capturedOut, "");
  EXPECT_EQ(emulated::machine().scriptedIn, "\n");
}

struct Report {
  std::uint32_t code;
  const char* label;
  const char* codeText;  // as the report shows it
};

void PrintTo(const Report& report, std::ostream* out) {
  *out << report.label << ' ' << report.code;
}

class ErrorReporterExitTest : public ErrorReporterTest,
                              public ::testing::WithParamInterface<Report> {};

// What the child tells at its end: the language ids it asked texts in, and
// the standard input it left unread.
std::string languagesAndInputLeft() {
  std::string text;
  for (const auto& call : emulated::machine().messageTextCalls)
    text += std::to_string(call.languageId) + " ";
  return text + "| " + emulated::machine().scriptedIn;
}

// The report on standard output alone, the text asked in the user's default
// language, one character of input taken for the Enter, then status 1.
TEST_P(ErrorReporterExitTest, WritesTheReportWaitsForEnterAndExitsWithStatus1) {
  const Report& report = GetParam();
  std::string text = systemText(report.code);
  ASSERT_FALSE(text.empty()) << "the machine has no text for " << report.code;
  const std::string expected = std::string(report.label) + ": error " + report.codeText +
                               " occurred:\n" + text + "\npress enter to exit\n";
  emulated::machine().messageTextCalls.clear();

  const ChildOutcome outcome = runInChild(
      [&] {
        emulated::machine().echoOut = true;
        emulated::machine().scriptedIn = "\nnext line";
        reportLcdFailure(report.code, report.label);
      },
      languagesAndInputLeft);

  EXPECT_EQ(outcome.exitStatus, 1);
  EXPECT_EQ(outcome.out, expected);
  EXPECT_EQ(outcome.err, "");
  EXPECT_EQ(outcome.atExit, "1024 | next line");
}

INSTANTIATE_TEST_SUITE_P(Codes, ErrorReporterExitTest,
                         ::testing::Values(Report{1722, "kxLcdInit", "0x000006ba"},
                                           Report{1062, "kxLcdConnect", "0x00000426"},
                                           Report{1167, "kxLcdClose", "0x0000048f"}));

TEST_F(ErrorReporterTest, CodeWithoutSystemTextShowsTheFallback) {
  constexpr std::uint32_t kUnknown = 0xDEADBEEF;
  ASSERT_TRUE(systemText(kUnknown).empty());
  emulated::machine().messageTextCalls.clear();

  const ChildOutcome outcome = runInChild(
      [&] {
        emulated::machine().echoOut = true;
        emulated::machine().scriptedIn = "\n";
        reportLcdFailure(kUnknown, "kxLcdDeInit");
      },
      languagesAndInputLeft);

  EXPECT_EQ(outcome.exitStatus, 1);
  EXPECT_EQ(outcome.out, std::string("kxLcdDeInit: error 0xdeadbeef occurred:\n") + kNoSystemText +
                             "\npress enter to exit\n");
  EXPECT_EQ(outcome.err, "");
  EXPECT_EQ(outcome.atExit, "1024 | ");
}

// The console as one sequence: "out:" for each output, "read:" and the
// character for each read.
std::string consoleOrder() {
  std::string order;
  for (const emulated::ConsoleEvent& event : emulated::machine().console) {
    if (event.kind == emulated::ConsoleEvent::Kind::output)
      order += "out:" + event.text + "|";
    else
      order += "read:" + std::to_string(event.read) + "|";
  }
  return order;
}

// The prompt is what the user sees while the program waits: the last output
// before the one read, and nothing comes after the read.
TEST_F(ErrorReporterTest, ThePromptIsTheLastOutputBeforeTheRead) {
  const std::string text = systemText(1722);
  ASSERT_FALSE(text.empty());

  const ChildOutcome outcome = runInChild(
      [] {
        emulated::machine().echoOut = false;
        emulated::machine().scriptedIn = "\n";
        reportLcdFailure(1722, "kxLcdInit");
      },
      consoleOrder);

  EXPECT_EQ(outcome.exitStatus, 1);
  EXPECT_EQ(outcome.atExit, "out:kxLcdInit: error 0x000006ba occurred:\n" + text +
                                "\n|out:press enter to exit\n|read:10|");
}

// A system text with an insert (193 has "%1") cannot be formatted with the
// report's fixed flags and no arguments: the call fails and the report
// carries no text of the system's, never the insert itself.
TEST_F(ErrorReporterTest, ACodeWhoseTextHasAnInsertShowsNoSystemText) {
  constexpr std::uint32_t kBadExeFormat = 193;
  ASSERT_TRUE(systemText(kBadExeFormat).empty());
  emulated::machine().messageTextCalls.clear();

  const ChildOutcome outcome = runInChild(
      [&] {
        emulated::machine().echoOut = true;
        emulated::machine().scriptedIn = "\n";
        reportLcdFailure(kBadExeFormat, "kxLcdOpen");
      },
      languagesAndInputLeft);

  EXPECT_EQ(outcome.exitStatus, 1);
  EXPECT_EQ(outcome.out, std::string("kxLcdOpen: error 0x000000c1 occurred:\n") + kNoSystemText +
                             "\npress enter to exit\n");
  EXPECT_EQ(outcome.atExit, "1024 | ");
}

}  // namespace
