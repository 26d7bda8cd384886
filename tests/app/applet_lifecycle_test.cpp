// The applet's life on the emulated machine: the opening sequence, the title
// screen, reconnection after a failed update and the start-up failures.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "lcd/images.h"
#include "tests/app/screens.h"
#include "tests/support/applet_runner.h"
#include "tests/support/frame_reader.h"

using lcd_abi::Slot;
using ::testing::Each;
using ::testing::ElementsAre;

namespace {

std::vector<lcd_emulator::CallRecord> callsOf(const AppletRecord& run, Slot op) {
  std::vector<lcd_emulator::CallRecord> out;
  for (const auto& c : run.calls) {
    if (c.op == op) out.push_back(c);
  }
  return out;
}

TEST(AppletStart, OpensTheDisplayWithTheRecordsFilledAsDocumented) {
  AppletScenario scenario;
  scenario.untilFrames = 2;
  const AppletRecord run = runAppletScenario(scenario);
  ASSERT_TRUE(run.stopped);
  ASSERT_GE(run.calls.size(), 6u);

  const std::vector<std::string> names = run.callNames();
  EXPECT_THAT(std::vector<std::string>(names.begin(), names.begin() + 6),
              ElementsAre("kxLcdInit", "kxLcdConnect", "kxLcdEnumerate", "kxLcdOpen",
                          "kxLcdUpdateBitmap", "kxLcdReadSoftButtons"));
  const auto& connect = run.calls[1];
  EXPECT_EQ(connect.connectionIn, -1);
  EXPECT_EQ(connect.displayName, "EZR CPU and System Information LCD Display");
  EXPECT_THAT(connect.words, ElementsAre(1u, 1u, 0u, 0u));
  EXPECT_EQ(connect.result, 0u);
  const auto& enumerate = run.calls[2];
  EXPECT_EQ(enumerate.connection, connect.connection);
  EXPECT_EQ(enumerate.device, 0);
  const auto& open = run.calls[3];
  EXPECT_EQ(open.connection, connect.connection);
  EXPECT_THAT(open.words, ElementsAre(0u, 0u, 0u, 0u));
  EXPECT_EQ(open.deviceIn, -1);
  ASSERT_NE(open.device, -1);
  for (const auto& update : callsOf(run, Slot::updateBitmap)) {
    EXPECT_EQ(update.device, open.device);
    EXPECT_EQ(update.format, 1u);
    EXPECT_EQ(update.updateWord, 0x80000080u);
  }
  for (const auto& read : callsOf(run, Slot::readSoftButtons)) {
    EXPECT_EQ(read.device, open.device);
  }
}

// Each run starts as a new process would, whatever the run before left: the
// brand string half scrolled, or a client that ended its process connected.
TEST(AppletRuns, EachStartsAsANewProcess) {
  AppletScenario processorScreen;
  processorScreen.buttons = {{8, 250}, {0, 350}};
  processorScreen.untilMs = 2900;  // some steps into the brand string
  AppletScenario failedConnect;
  failedConnect.emulatorSetup = [](lcd_emulator::Control& c) {
    c.failNextCall(Slot::connect, 1225);
  };

  const AppletRecord first = runAppletScenario(processorScreen);
  const AppletRecord again = runAppletScenario(processorScreen);
  ASSERT_EQ(runAppletScenario(failedConnect).exitStatus, 1);
  const AppletRecord afterExit = runAppletScenario(processorScreen);
  ASSERT_TRUE(first.stopped);
  ASSERT_GT(first.frames.size(), 5u);
  for (const AppletRecord* later : {&again, &afterExit}) {
    EXPECT_EQ(later->callNames(), first.callNames());
    ASSERT_EQ(later->frames.size(), first.frames.size());
    for (std::size_t i = 0; i < first.frames.size(); ++i)
      EXPECT_EQ(later->frames[i].pixels, first.frames[i].pixels) << "frame " << i;
  }
}

TEST(AppletStart, WithoutAnLcdManagerReportsTheInitFailureAndExitsWithOne) {
  AppletScenario scenario;
  scenario.registerManager = false;
  scenario.input = "\nmore";
  const AppletRecord run = runAppletScenario(scenario);
  EXPECT_FALSE(run.stopped);
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_EQ(run.output,
            "kxLcdInit: error 0x000006ba occurred:\nThe RPC server is unavailable.\r\n\n"
            "press enter to exit\n");
  EXPECT_EQ(run.inputLeft, "more") << "the Enter, and only it, is read before the exit";
  EXPECT_THAT(run.messageLanguages, ElementsAre(0x400u)) << "the user's default language";
  EXPECT_TRUE(run.messageBoxes.empty());
  EXPECT_EQ(run.driverRequests, 0u);
  EXPECT_TRUE(run.calls.empty());
}

struct StartFailure {
  Slot op;
  const char* label;
  std::vector<std::string> callsBefore;
};

class AppletStartFailure : public ::testing::TestWithParam<StartFailure> {};

TEST_P(AppletStartFailure, EndsWithTheReportUnderTheCallsLabel) {
  const StartFailure& failure = GetParam();
  AppletScenario scenario;
  scenario.emulatorSetup = [&](lcd_emulator::Control& c) { c.failNextCall(failure.op, 31); };
  const AppletRecord run = runAppletScenario(scenario);
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_EQ(run.output, std::string(failure.label) +
                            ": error 0x0000001f occurred:\n"
                            "A device attached to the system is not functioning.\r\n\n"
                            "press enter to exit\n");
  EXPECT_EQ(run.callNames(), failure.callsBefore);
  EXPECT_TRUE(run.frames.empty());
  EXPECT_EQ(run.driverRequests, 0u);
}

INSTANTIATE_TEST_SUITE_P(
    EachOpeningCall, AppletStartFailure,
    ::testing::Values(StartFailure{Slot::init, "kxLcdInit", {"kxLcdInit"}},
                      StartFailure{Slot::connect, "kxLcdConnect", {"kxLcdInit", "kxLcdConnect"}},
                      StartFailure{Slot::enumerate,
                                   "kxLcdEnumerate",
                                   {"kxLcdInit", "kxLcdConnect", "kxLcdEnumerate"}},
                      StartFailure{Slot::open,
                                   "kxLcdOpen",
                                   {"kxLcdInit", "kxLcdConnect", "kxLcdEnumerate", "kxLcdOpen"}}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(TitleScreen, ShowsTheLogoLabelAndMarksEvery100Ms) {
  AppletScenario scenario;
  scenario.untilFrames = 5;
  const AppletRecord run = runAppletScenario(scenario);
  ASSERT_EQ(run.frames.size(), 5u);
  for (const auto& f : run.frames) {
    const LcdFrame frame = toFrame(f);
    EXPECT_EQ(readText(frame, 35, 30, 11), "System Info");
    EXPECT_TRUE(cellIs(frame, 35, 110, '<'));
    EXPECT_TRUE(cellIs(frame, 35, 140, '>'));
    // Above the label row the frame is the logo itself.
    EXPECT_TRUE(std::equal(frame.begin(), frame.begin() + 35 * 160, titleImage.begin()));
  }
  for (std::size_t i = 1; i < run.frames.size(); ++i) {
    EXPECT_EQ(run.frames[i].timeMs - run.frames[i - 1].timeMs, 100u);
  }
  EXPECT_THAT(run.pauses, Each(100u));
}

struct TitleMove {
  std::uint32_t word;
  ShownScreen next;
};

class TitleScreenMove : public ::testing::TestWithParam<TitleMove> {};

TEST_P(TitleScreenMove, ActsOnTheWholeWordAfterHalfASecond) {
  const TitleMove& move = GetParam();
  AppletScenario scenario;
  scenario.buttons = {{move.word, 250}};
  scenario.untilMs = 1500;
  const AppletRecord run = runAppletScenario(scenario);
  ASSERT_TRUE(run.stopped);
  // The first read that saw the word.
  const auto reads = callsOf(run, Slot::readSoftButtons);
  const auto firstSeen = std::find_if(reads.begin(), reads.end(),
                                      [&](const auto& r) { return r.buttonWord == move.word; });
  ASSERT_NE(firstSeen, reads.end());
  const auto after = std::find_if(run.frames.begin(), run.frames.end(),
                                  [&](const auto& f) { return f.timeMs > firstSeen->timeMs; });
  ASSERT_NE(after, run.frames.end());
  EXPECT_EQ(screenOf(toFrame(*after)), move.next);
  EXPECT_EQ(after->timeMs - firstSeen->timeMs, move.next == ShownScreen::title ? 100u : 500u);
}

INSTANTIATE_TEST_SUITE_P(Words, TitleScreenMove,
                         ::testing::Values(TitleMove{4, ShownScreen::clocks},
                                           TitleMove{8, ShownScreen::processor},
                                           TitleMove{12, ShownScreen::title},
                                           TitleMove{0, ShownScreen::title},
                                           TitleMove{0x10, ShownScreen::title}),
                         [](const auto& info) { return "word" + std::to_string(info.param.word); });

TEST(Reconnect, AFailedUpdateReconnectsAndTheScreenGoesOn) {
  AppletScenario scenario;
  scenario.untilFrames = 4;
  scenario.emulatorSetup = [](lcd_emulator::Control& c) { c.failUpdate(2); };
  const AppletRecord run = runAppletScenario(scenario);
  ASSERT_TRUE(run.stopped);
  const std::vector<std::string> names = run.callNames();
  // Opening, frame 1, read, the failed update, then the reconnection.
  const std::vector<std::string> expected = {
      "kxLcdInit",         "kxLcdConnect",         "kxLcdEnumerate",    "kxLcdOpen",
      "kxLcdUpdateBitmap", "kxLcdReadSoftButtons", "kxLcdUpdateBitmap", "kxLcdDisconnect",
      "kxLcdConnect",      "kxLcdEnumerate",       "kxLcdOpen",         "kxLcdReadSoftButtons",
      "kxLcdUpdateBitmap"};
  ASSERT_GE(names.size(), expected.size());
  EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + expected.size()), expected);
  const auto& failed = run.calls[6];
  EXPECT_NE(failed.result, 0u);
  // Every argument of the reconnection: the old connection dropped, the
  // records filled anew as at start-up, device number 0 enumerated on the new
  // connection, and the new device used from then on.
  const auto& disconnect = run.calls[7];
  const auto& connect = run.calls[8];
  const auto& enumerate = run.calls[9];
  const auto& open = run.calls[10];
  EXPECT_EQ(disconnect.connection, run.calls[1].connection);
  EXPECT_EQ(connect.connectionIn, -1);
  EXPECT_EQ(connect.displayName, "EZR CPU and System Information LCD Display");
  EXPECT_THAT(connect.words, ElementsAre(1u, 1u, 0u, 0u));
  EXPECT_NE(connect.connection, run.calls[1].connection);
  EXPECT_EQ(enumerate.connection, connect.connection);
  EXPECT_EQ(enumerate.device, 0);
  EXPECT_FALSE(enumerate.nullPointer);
  EXPECT_EQ(open.connection, connect.connection);
  EXPECT_THAT(open.words, ElementsAre(0u, 0u, 0u, 0u));
  EXPECT_EQ(open.deviceIn, -1);
  EXPECT_EQ(run.calls[11].device, open.device);
  EXPECT_EQ(run.calls[12].device, open.device);
  EXPECT_EQ(run.calls[12].updateWord, 0x80000080u);
  // The screen went on: a complete new title frame.
  ASSERT_GE(run.frames.size(), 2u);
  EXPECT_EQ(screenOf(toFrame(run.frames[1])), ShownScreen::title);
  EXPECT_EQ(toFrame(run.frames[1]), toFrame(run.frames[0]));
}

TEST(Reconnect, PausesOneHundredMsBeforeEachConnect) {
  AppletScenario scenario;
  scenario.untilFrames = 2;  // the first frame and the one after the reconnection
  scenario.emulatorSetup = [](lcd_emulator::Control& c) { c.failUpdate(2); };
  // Armed once the first frame is in: the connects after the failure are refused.
  scenario.onFrame = [](lcd_emulator::Control& c, const lcd_emulator::FrameCapture& f) {
    if (f.index == 1) c.refuseConnects(5);
  };
  const AppletRecord run = runAppletScenario(scenario);
  ASSERT_TRUE(run.stopped);
  const auto connects = callsOf(run, Slot::connect);
  ASSERT_EQ(connects.size(), 7u);  // the first, five refused, one accepted
  for (std::size_t i = 1; i < 6; ++i) EXPECT_NE(connects[i].result, 0u);
  EXPECT_EQ(connects[6].result, 0u);
  // The first attempt comes 100 ms after the failed update; each later one
  // 100 ms after the refusal before it.
  const auto disconnects = callsOf(run, Slot::disconnect);
  ASSERT_EQ(disconnects.size(), 1u);
  EXPECT_EQ(connects[1].timeMs, disconnects[0].timeMs + 100);
  for (std::size_t i = 2; i < connects.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(connects[i].timeMs, connects[i - 1].timeMs + 100);
    EXPECT_EQ(connects[i].displayName, "EZR CPU and System Information LCD Display");
    EXPECT_THAT(connects[i].words, ElementsAre(1u, 1u, 0u, 0u));
  }
  // The record is filled anew before the first attempt, which would carry the
  // dropped connection otherwise.
  for (const auto& connect : connects) EXPECT_EQ(connect.connectionIn, -1);
  // The title screen's pause, one before each of the six connects, then the
  // title screen's again: no other wait.
  EXPECT_THAT(run.pauses, ElementsAre(100u, 100u, 100u, 100u, 100u, 100u, 100u, 100u));
  // The rest of the reconnection is unchanged: enumerate and open once the
  // connect is accepted, nothing closed or de-initialised.
  const std::vector<std::string> names = run.callNames();
  const std::vector<std::string> tail(names.end() - 5, names.end());
  EXPECT_THAT(tail, ElementsAre("kxLcdConnect", "kxLcdEnumerate", "kxLcdOpen",
                                "kxLcdReadSoftButtons", "kxLcdUpdateBitmap"));
  EXPECT_EQ(callsOf(run, Slot::enumerate).size(), 2u);
  EXPECT_EQ(callsOf(run, Slot::init).size(), 1u);
  EXPECT_TRUE(callsOf(run, Slot::close).empty());
  EXPECT_TRUE(callsOf(run, Slot::deInit).empty());
}

// A display gone while its manager stays up: every connect and open is
// accepted and every update fails at once. Each reconnection then waits
// 100 ms before its connect, so the screens' own pauses and that one set the
// pace: 10 connects a second on the clocks screen, 5 on the title screen and
// one about every 900 ms on the processor screen.
TEST(Reconnect, EveryUpdateFailingCostsOneConnectPerScreenCycle) {
  struct Case {
    const char* name;
    std::uint32_t word;  // read once on the title screen
    ShownScreen screen;
    std::uint64_t cycleMs;  // from one connect to the next
  };
  const Case cases[] = {
      {"title", 0, ShownScreen::title, 200},
      {"processor", 8, ShownScreen::processor, 900},
      {"clocks", 4, ShownScreen::clocks, 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Read in the scenario's child process.
    static const Case* current;
    static lcd_emulator::Control* control;
    static std::uint64_t reads;
    static std::uint64_t failingReads;
    current = &c;
    control = nullptr;
    reads = 0;
    failingReads = 0;
    AppletScenario scenario;
    // Ends a run that never reaches the screen (its reads refused, say)
    // instead of leaving it running.
    scenario.untilMs = 7000;
    // From the screen's first frame on, every update fails: each read arms
    // the next update's failure. A cap on the reads ends a run whose clock
    // no longer moves.
    scenario.emulatorSetup = [](lcd_emulator::Control& ctl) {
      control = &ctl;
      ctl.setButtonSource([] {
        if (failingReads > 0) {
          control->failUpdate(1);
          if (++failingReads > 200 || emulated::machine().nowMs() > 6000) stopScenario();
        }
        return reads++ == 0 ? current->word : 0u;
      });
    };
    scenario.onFrame = [](lcd_emulator::Control& ctl, const lcd_emulator::FrameCapture& f) {
      if (failingReads > 0 || screenOf(toFrame(f)) != current->screen) return;
      failingReads = 1;
      ctl.failUpdate(1);
    };
    const AppletRecord run = runAppletScenario(scenario);
    ASSERT_TRUE(run.stopped);
    ASSERT_FALSE(run.frames.empty());
    EXPECT_EQ(screenOf(toFrame(run.frames.back())), c.screen);
    const auto updates = callsOf(run, Slot::updateBitmap);
    const auto connects = callsOf(run, Slot::connect);
    ASSERT_GE(connects.size(), 5u);
    // The connect of start-up is not one of the reconnections.
    std::vector<std::uint64_t> gaps;
    for (std::size_t i = 2; i < connects.size(); ++i) {
      gaps.push_back(connects[i].timeMs - connects[i - 1].timeMs);
      EXPECT_EQ(connects[i].result, 0u);
    }
    EXPECT_THAT(gaps, Each(c.cycleMs));
    // Every reconnection is the one of a failed update, and each update
    // after the screen's first frame failed.
    EXPECT_EQ(callsOf(run, Slot::disconnect).size(), connects.size() - 1);
    EXPECT_EQ(updates.back().result, lcd_emulator::kErrorDeviceNotConnected);
    EXPECT_EQ(run.frames.size(), updates.size() - (connects.size() - 1));
  }
}

TEST(Reconnect, AFailedOpenLeavesNoDeviceSoTheNextUpdateReconnectsAgain) {
  AppletScenario scenario;
  scenario.untilFrames = 2;
  scenario.emulatorSetup = [](lcd_emulator::Control& c) { c.failUpdate(2); };
  scenario.onFrame = [](lcd_emulator::Control& c, const lcd_emulator::FrameCapture& f) {
    if (f.index == 1) c.failNextCall(Slot::open, 31);
  };
  const AppletRecord run = runAppletScenario(scenario);
  ASSERT_TRUE(run.stopped);
  const auto opens = callsOf(run, Slot::open);
  ASSERT_EQ(opens.size(), 3u);
  EXPECT_NE(opens[1].result, 0u);
  const auto updates = callsOf(run, Slot::updateBitmap);
  ASSERT_EQ(updates.size(), 4u);
  EXPECT_EQ(updates[2].device, -1);  // after the failed open
  EXPECT_NE(updates[2].result, 0u);
  EXPECT_EQ(updates[3].result, 0u);
  EXPECT_EQ(callsOf(run, Slot::disconnect).size(), 2u);
}

}  // namespace
