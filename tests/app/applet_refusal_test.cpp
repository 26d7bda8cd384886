// The two start-up refusals: the message box, the release of the hardware
// objects and the shutdown of the LCD connection, with nothing ever shown.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "tests/support/applet_runner.h"
#include "tests/support/refusal_texts.h"

using ::testing::ElementsAre;

namespace {

using refusal_texts::kCaption;
constexpr const char* kDriverText = refusal_texts::kDriver;
constexpr const char* kProcessorText = refusal_texts::kProcessor;
// A std::string rather than a character pointer, so that the tests can join it to a literal with +
// when they build the expected ending.
const std::string kPressEnter = refusal_texts::kPressEnter;

// One refused machine and what its start must show. The third member defaults to the empty string,
// so a case that prints nothing to the console leaves it out.
struct Refusal {
  const char* profile;
  const char* text;
  const char* output = "";
};

// GoogleTest finds this by argument-dependent lookup and names a failing case by its profile.
// Without it the struct would be printed as raw bytes.
void PrintTo(const Refusal& r, std::ostream* out) { *out << r.profile; }

class StartRefusal : public ::testing::TestWithParam<Refusal> {};

TEST_P(StartRefusal, ShowsItsBoxThenClosesDisconnectsAndDeInitialises) {
  AppletScenario scenario;
  scenario.profile = GetParam().profile;
  scenario.untilMs = 60000;  // a refused start must not get anywhere near this
  const AppletRecord run = runAppletScenario(scenario);
  // The run has to end by the applet's own exit, not by the time limit above.
  EXPECT_FALSE(run.stopped);
  EXPECT_EQ(run.exitStatus, 0);
  ASSERT_EQ(run.messageBoxes.size(), 1u);
  EXPECT_EQ(run.messageBoxes[0].text, GetParam().text);
  EXPECT_EQ(run.messageBoxes[0].caption, kCaption);
  EXPECT_EQ(run.messageBoxes[0].style, 0u);
  EXPECT_THAT(run.callNames(),
              ElementsAre("kxLcdInit", "kxLcdConnect", "kxLcdEnumerate", "kxLcdOpen", "kxLcdClose",
                          "kxLcdDisconnect", "kxLcdDeInit"));
  // EXPECT_THAT above lets the test go on after a mismatch, so the size is asserted before the
  // calls are indexed.
  ASSERT_EQ(run.calls.size(), 7u);
  // By position, 1 is the connect, 3 the open, 4 the close and 5 the disconnect: the close must
  // get the device the open gave, and the disconnect the connection the connect gave.
  EXPECT_EQ(run.calls[4].device, run.calls[3].device);
  EXPECT_EQ(run.calls[5].connection, run.calls[1].connection);
  EXPECT_TRUE(run.frames.empty());
  // The driver handle, the registry key and the manager module are all gone.
  EXPECT_EQ(run.openHandles, 0u);
  EXPECT_EQ(run.output, GetParam().output);
}

INSTANTIATE_TEST_SUITE_P(Profiles, StartRefusal,
                         ::testing::Values(Refusal{"tarvo-nodriver", kDriverText},
                                           Refusal{"other-vendor", kProcessorText},
                                           Refusal{"later-family", kProcessorText},
                                           // The brand string's CPUID faults.
                                           Refusal{"no-cpuid", kProcessorText, "Error\n"},
                                           Refusal{"other-family-mobile", kProcessorText}),
                         [](const auto& info) {
                           // Parameterised test names may hold only letters, digits and
                           // underscores, so "other-family-mobile" becomes "other_family_mobile".
                           std::string name = info.param.profile;
                           std::replace(name.begin(), name.end(), '-', '_');
                           return name;
                         });

// TEST takes only the suite name here, not the fixture class, so GetParam is not available. The
// parameterised cases are registered apart, under Profiles/StartRefusal.
TEST(StartRefusal, ADriverThatCannotBeOpenedIsRefusedLikeAMissingOne) {
  AppletScenario scenario;
  scenario.machineSetup = [](emulated::Machine& m) {
    m.driver = emulated::DriverState::unopenable;
  };
  const AppletRecord run = runAppletScenario(scenario);
  EXPECT_EQ(run.exitStatus, 0);
  ASSERT_EQ(run.messageBoxes.size(), 1u);
  EXPECT_EQ(run.messageBoxes[0].text, kDriverText);
  EXPECT_EQ(run.messageBoxes[0].caption, kCaption);
  EXPECT_EQ(run.messageBoxes[0].style, 0u);
  EXPECT_EQ(run.openHandles, 0u);
}

TEST(StartRefusal, AnotherVendorIsRefusedWithoutAnyRegisterRead) {
  AppletScenario scenario;
  scenario.profile = "other-vendor";
  const AppletRecord run = runAppletScenario(scenario);
  EXPECT_EQ(run.exitStatus, 0);
  // The order test finds one device handle open while this profile's box shows, so the driver has
  // been opened by then; zero requests means the vendor was refused before the driver was asked
  // for anything.
  EXPECT_EQ(run.driverRequests, 0u);
}

TEST(StartRefusal, AFailedCloseEndsWithItsReportBeforeTheDisconnect) {
  AppletScenario scenario;
  scenario.profile = "tarvo-nodriver";
  scenario.emulatorSetup = [](lcd_emulator::Control& c) {
    c.failNextCall(lcd_abi::Slot::close, 1167);
  };
  const AppletRecord run = runAppletScenario(scenario);
  EXPECT_EQ(run.exitStatus, 1);
  // ElementsAre matches the whole list, so this also proves that neither the disconnect nor the
  // de-initialisation follows the failed close.
  EXPECT_THAT(run.callNames(), ElementsAre("kxLcdInit", "kxLcdConnect", "kxLcdEnumerate",
                                           "kxLcdOpen", "kxLcdClose"));
  // 1167 is 0x48f. Only the start and the end of the report are compared; the system's message
  // text between them is left open.
  EXPECT_THAT(run.output, ::testing::StartsWith("kxLcdClose: error 0x0000048f occurred:\n"));
  EXPECT_THAT(run.output, ::testing::EndsWith("\n" + kPressEnter + "\n"));
  EXPECT_EQ(run.messageBoxes.size(), 1u);
}

// The shutdown after either refusal, with each closing call failing in turn
// (or none): the report names that call with its code, the status is 1, and
// nothing is called after it.
struct ShutdownFailure {
  std::string name;
  const char* profile;
  // Empty for the case in which every closing call succeeds; the test then expects status 0 and no
  // output.
  std::optional<lcd_abi::Slot> failing;
  // Serves twice: the emulator fails the call with it, and the last recorded call must have it as
  // its result.
  std::uint32_t code;
  const char* report;  // the report's first line; "" without a failure
  std::vector<std::string> calls;
};

void PrintTo(const ShutdownFailure& f, std::ostream* out) { *out << f.name; }

class RefusalShutdown : public ::testing::TestWithParam<ShutdownFailure> {};

TEST_P(RefusalShutdown, EndsAtTheFailingStepWithItsReport) {
  const ShutdownFailure& f = GetParam();
  AppletScenario scenario;
  scenario.profile = f.profile;
  // One Enter and then more text, so that what remains shows exactly how much the applet read.
  scenario.input = "\nleft";
  scenario.emulatorSetup = [&](lcd_emulator::Control& c) {
    if (f.failing) c.failNextCall(*f.failing, f.code);
  };
  const AppletRecord run = runAppletScenario(scenario);
  EXPECT_FALSE(run.stopped);
  ASSERT_EQ(run.messageBoxes.size(), 1u);
  // Wrapped in std::string to compare the characters, not the pointers. A further driver profile
  // in shutdownFailures would need its text chosen here too.
  EXPECT_EQ(run.messageBoxes[0].text,
            std::string(f.profile) == "tarvo-nodriver" ? kDriverText : kProcessorText);
  EXPECT_EQ(run.messageBoxes[0].caption, kCaption);
  EXPECT_EQ(run.messageBoxes[0].style, 0u) << "one OK button, no icon";
  EXPECT_EQ(run.callNames(), f.calls);
  EXPECT_TRUE(run.frames.empty());
  if (!f.failing) {
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(run.output, "");
    EXPECT_EQ(run.inputLeft, "\nleft") << "nothing waits for Enter";
    return;
  }
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_THAT(run.output, ::testing::StartsWith(std::string(f.report) + "\n"));
  EXPECT_THAT(run.output, ::testing::EndsWith("\n\n" + kPressEnter + "\n"));
  EXPECT_EQ(run.inputLeft, "left") << "the Enter, and only it, is read before the exit";
  ASSERT_FALSE(run.calls.empty());
  EXPECT_EQ(run.calls.back().result, f.code);
}

const std::vector<std::string> kOpening = {"kxLcdInit", "kxLcdConnect", "kxLcdEnumerate",
                                           "kxLcdOpen"};

// Works on a copy, so kOpening stays as it is for the next case. With {"kxLcdClose"} the result is
// five names, the four of the opening and the close.
std::vector<std::string> openingThen(std::vector<std::string> more) {
  std::vector<std::string> calls = kOpening;
  calls.insert(calls.end(), more.begin(), more.end());
  return calls;
}

// Builds eight cases, four for each of the two profiles. Each is added with the bare refusal word
// as its name, and the line after replaces that through cases.back(), so the two must stay
// together: test names have to be unique.
std::vector<ShutdownFailure> shutdownFailures() {
  std::vector<ShutdownFailure> cases;
  for (const char* profile : {"tarvo-nodriver", "other-vendor"}) {
    // Decided by the first letter alone: "tarvo-nodriver" gives Driver and "other-vendor" gives
    // Processor.
    const std::string refusal = profile[0] == 't' ? "Driver" : "Processor";
    cases.push_back({refusal, profile, std::nullopt, 0, "",
                     openingThen({"kxLcdClose", "kxLcdDisconnect", "kxLcdDeInit"})});
    cases.back().name = "NoneFailsAfterThe" + refusal + "Refusal";
    cases.push_back({refusal, profile, lcd_abi::Slot::close, 1167,
                     "kxLcdClose: error 0x0000048f occurred:", openingThen({"kxLcdClose"})});
    cases.back().name = "CloseFailsAfterThe" + refusal + "Refusal";
    cases.push_back({refusal, profile, lcd_abi::Slot::disconnect, 31,
                     "kxLcdDisconnect: error 0x0000001f occurred:",
                     openingThen({"kxLcdClose", "kxLcdDisconnect"})});
    cases.back().name = "DisconnectFailsAfterThe" + refusal + "Refusal";
    // The failing call is the last of the shutdown, so the call list equals that of the case
    // without a failure; the status, the report and the result tell them apart.
    cases.push_back({refusal, profile, lcd_abi::Slot::deInit, 1062,
                     "kxLcdDeInit: error 0x00000426 occurred:",
                     openingThen({"kxLcdClose", "kxLcdDisconnect", "kxLcdDeInit"})});
    cases.back().name = "DeInitFailsAfterThe" + refusal + "Refusal";
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Steps, RefusalShutdown, ::testing::ValuesIn(shutdownFailures()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
