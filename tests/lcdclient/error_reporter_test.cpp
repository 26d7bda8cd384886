// The console report of a failed LCD manager call.
#include "lcdclient/error_reporter.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/emulated/machine.h"
#include "platform/platform.h"

namespace {

// `text` as an extended regular expression that matches only itself.
std::string literal(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (std::string("\\^$.|?*+()[]{}").find(c) != std::string::npos) {
      out += '\\';
    }
    out += c;
  }
  return out;
}

// What the system says for `code`; empty when it has nothing.
std::string systemText(std::uint32_t code) {
  char* text = nullptr;
  platform::systemMessageText(code, 0x400, &text);
  std::string result = text != nullptr ? text : "";
  platform::freeSystemMessage(text);
  return result;
}

class ErrorReporterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    emu::machine().reset();
    emu::machine().echoOut = false;
  }
};

TEST_F(ErrorReporterTest, SuccessWritesNothingReadsNothingAndReturns) {
  emu::machine().scriptedIn = "\n";

  reportLcdFailure(0, "kxLcdInit");

  EXPECT_EQ(emu::machine().capturedOut, "");
  EXPECT_EQ(emu::machine().scriptedIn, "\n");
}

struct Report {
  std::uint32_t code;
  const char* label;
  const char* codeText;  // as the report shows it
};

void PrintTo(const Report& report, std::ostream* out) {
  *out << report.label << ' ' << report.code;
}

class ErrorReporterDeathTest : public ErrorReporterTest,
                               public ::testing::WithParamInterface<Report> {};

// The report, then the wait for Enter, then status 1.
TEST_P(ErrorReporterDeathTest, WritesTheReportAndExitsWithStatus1) {
  const Report& report = GetParam();
  std::string text = systemText(report.code);
  ASSERT_FALSE(text.empty()) << "the machine has no text for " << report.code;
  std::string expected = std::string(report.label) + ": error " + report.codeText + " occurred:\n" +
                         text + "\npress enter to exit\n";

  EXPECT_EXIT(
      {
        emu::machine().echoOut = true;
        emu::machine().echoOutToStderr = true;
        emu::machine().scriptedIn = "\n";
        reportLcdFailure(report.code, report.label);
      },
      ::testing::ExitedWithCode(1), "^" + literal(expected) + "$");
}

INSTANTIATE_TEST_SUITE_P(Codes, ErrorReporterDeathTest,
                         ::testing::Values(Report{1722, "kxLcdInit", "0x000006ba"},
                                           Report{1062, "kxLcdConnect", "0x00000426"},
                                           Report{1167, "kxLcdClose", "0x0000048f"}));

TEST_F(ErrorReporterTest, CodeWithoutSystemTextShowsTheFallback) {
  constexpr std::uint32_t kUnknown = 0xDEADBEEF;
  ASSERT_TRUE(systemText(kUnknown).empty());

  EXPECT_EXIT(
      {
        emu::machine().echoOut = true;
        emu::machine().echoOutToStderr = true;
        reportLcdFailure(kUnknown, "kxLcdDeInit");
      },
      ::testing::ExitedWithCode(1),
      "^" +
          literal(std::string("kxLcdDeInit: error 0xdeadbeef occurred:\n") + kNoSystemText +
                  "\npress enter to exit\n") +
          "$");
}

}  // namespace
