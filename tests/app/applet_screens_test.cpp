// The information screens on the emulated machine: what each shows for each
// kind of processor, the ring of screens and its timing, and faults while the
// screens run.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "lcd/images.h"
#include "tests/app/screens.h"
#include "tests/support/applet_runner.h"
#include "tests/support/frame_reader.h"

using lcd_abi::Slot;

namespace {

constexpr std::uint32_t kFidVidMsr = 0xC0010042;

// A short press: the word from `at` until 100 ms later.
void press(AppletScenario& s, std::uint32_t word, std::uint64_t at) {
  s.buttons.push_back({word, at});
  s.buttons.push_back({0, at + 100});
}

std::vector<ShownScreen> screensInOrder(const AppletRecord& run) {
  std::vector<ShownScreen> order;
  for (const auto& f : run.frames) {
    const ShownScreen s = screenOf(toFrame(f));
    if (order.empty() || order.back() != s) order.push_back(s);
  }
  return order;
}

const lcd_emulator::FrameCapture* firstFrameOf(const AppletRecord& run, ShownScreen screen) {
  for (const auto& f : run.frames) {
    if (screenOf(toFrame(f)) == screen) return &f;
  }
  return nullptr;
}

bool overlayShown(const LcdFrame& frame) {
  for (std::size_t i = 0; i < frame.size(); ++i) {
    if (overlayImage[i] != 0 && frame[i] != 255) return false;
  }
  return true;
}

// Left of the texts at column 5, where the badge would begin.
bool cornerDark(const LcdFrame& frame) {
  for (int r = 0; r < 43; ++r) {
    for (int c = 0; c < 5; ++c) {
      if (frame[r * 160 + c] != 0) return false;
    }
  }
  return true;
}

struct ProfileScreens {
  const char* profile;
  const char* brand;  // as shown from the start of the scroll window
  const char* cache;
  const char* voltage;  // "" when hidden
  const char* core;
  const char* memory;
  const char* link;  // "" when there is no link line
};

void PrintTo(const ProfileScreens& p, std::ostream* out) { *out << p.profile; }

class ScreensByProfile : public ::testing::TestWithParam<ProfileScreens> {};

TEST_P(ScreensByProfile, ShowWhatTheProcessorReports) {
  const ProfileScreens& p = GetParam();
  AppletScenario scenario;
  scenario.profile = p.profile;
  press(scenario, 8, 250);   // to the processor screen
  press(scenario, 8, 2000);  // to the clocks screen
  scenario.untilMs = 3000;
  const AppletRecord run = runAppletScenario(scenario);
  ASSERT_TRUE(run.stopped);
  const bool longMode = p.link[0] != '\0';
  const int x = longMode ? 45 : 5;
  const int window = longMode ? 19 : 25;

  const auto* processor = firstFrameOf(run, ShownScreen::processor);
  ASSERT_NE(processor, nullptr);
  const LcdFrame pf = toFrame(*processor);
  std::string brandWindow = std::string(p.brand).substr(0, window);
  brandWindow.erase(brandWindow.find_last_not_of(' ') + 1);
  EXPECT_EQ(readText(pf, 2, x, window), brandWindow);
  EXPECT_EQ(readText(pf, 15, x, 30), p.cache);
  EXPECT_EQ(readText(pf, 28, x, 30), p.voltage);
  EXPECT_TRUE(cellIs(pf, 35, 110, '<'));
  EXPECT_TRUE(cellIs(pf, 35, 140, '>'));

  const auto* clocks = firstFrameOf(run, ShownScreen::clocks);
  ASSERT_NE(clocks, nullptr);
  const LcdFrame cf = toFrame(*clocks);
  EXPECT_EQ(readText(cf, 2, x, 30), p.core);
  EXPECT_EQ(readText(cf, 15, x, 30), p.memory);
  EXPECT_EQ(readText(cf, 28, x, 30), p.link);
  EXPECT_TRUE(cellIs(cf, 35, 110, '<'));
  EXPECT_TRUE(cellIs(cf, 35, 140, '>'));

  for (const LcdFrame* f : {&pf, &cf}) {
    if (longMode) {
      EXPECT_TRUE(overlayShown(*f));
    } else {
      EXPECT_TRUE(cornerDark(*f));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Profiles, ScreensByProfile,
    ::testing::Values(
        ProfileScreens{"tarvo-mobile-rev6", "EZR Tarvo 64 Mobile 3400+", "L1 128K & L2 1024K",
                       "Voltage 1.35 V", "CORE Freq 2200 MHz", "Mem Freq 333 MHz",
                       "HT Freq 800 MHz"},
        ProfileScreens{"tarvo-mobile-rev5", "EZR Tarvo 64 Mobile 3000+", "L1 128K & L2 512K",
                       "Voltage 1.25 V", "CORE Freq 1800 MHz", "Mem Freq 266 MHz",
                       "HT Freq 800 MHz"},
        // Brand bits of a low-voltage part: a tenth of a volt below the table.
        ProfileScreens{"tarvo-mobile-rev4", "EZR Tarvo 64 Mobile 3200+", "L1 128K & L2 1024K",
                       "Voltage 1.25 V", "CORE Freq 2000 MHz", "Mem Freq 166 MHz",
                       "HT Freq 800 MHz"},
        ProfileScreens{"tarvo-sff-rev6", "EZR Tarvo 64 Compact 3200+", "L1 128K & L2 512K",
                       "Voltage 1.30 V", "CORE Freq 2000 MHz", "Mem Freq 333 MHz",
                       "HT Freq 800 MHz"},
        ProfileScreens{"tarvo-sff-rev5", "EZR Tarvo 64 Compact 2800+", "L1 128K & L2 256K",
                       "Voltage 1.20 V", "CORE Freq 1800 MHz", "Mem Freq 266 MHz",
                       "HT Freq 800 MHz"},
        ProfileScreens{"tarvo-sff-rev4", "EZR Tarvo 64 Compact 3000+", "L1 128K & L2 512K",
                       "Voltage 1.30 V", "CORE Freq 1800 MHz", "Mem Freq 200 MHz",
                       "HT Freq 800 MHz"},
        // No frequency control: no multiplier and no voltage table.
        ProfileScreens{"tarvo-desktop", "EZR Tarvo 64 Tower 3800+", "L1 128K & L2 512K", "",
                       "CORE Freq 0 MHz", "Mem Freq 400 MHz", "HT Freq 1000 MHz"},
        // A brand that cannot be read leaves only the two spaces.
        ProfileScreens{"tarvo-brand-faults", "", "L1 128K & L2 1024K", "Voltage 1.35 V",
                       "CORE Freq 2200 MHz", "Mem Freq 333 MHz", "HT Freq 800 MHz"},
        ProfileScreens{"tarvo-nolongmode", "EZR Tarvo 32 Mobile 2600+", "L1 128K & L2 256K",
                       "Voltage 1.40 V", "CORE Freq 1600 MHz", "Mem Freq 166 MHz", ""},
        // A dual-core part reports one core's caches.
        ProfileScreens{"tarvo-z2", "EZR Tarvo 64 Z2 Dual Core Mobile 4800+", "L1 256K & L2 2048K",
                       "Voltage 1.30 V", "CORE Freq 2400 MHz", "Mem Freq 400 MHz",
                       "HT Freq 800 MHz"}),
    [](const auto& info) {
      std::string name = info.param.profile;
      std::replace(name.begin(), name.end(), '-', '_');
      return name;
    });

// The brand buffer starts empty, so a brand read that faults leaves the two
// spaces alone: nothing is drawn on the brand line, whatever the step.
TEST(ProcessorScreen, ABrandThatCannotBeReadLeavesTheLineEmpty) {
  AppletScenario scenario;
  scenario.profile = "tarvo-brand-faults";
  press(scenario, 8, 250);
  scenario.untilMs = 6000;  // several scroll steps
  const AppletRecord run = runAppletScenario(scenario);
  ASSERT_TRUE(run.stopped);
  EXPECT_EQ(run.output, "Error\n") << "one brand read, reported once";
  std::size_t processorFrames = 0;
  for (const auto& f : run.frames) {
    const LcdFrame frame = toFrame(f);
    if (screenOf(frame) != ShownScreen::processor) continue;
    ++processorFrames;
    for (int row = 2; row < 10; ++row) {
      for (int column = 45; column < 160; ++column) {
        ASSERT_EQ(frame[row * 160 + column], 0)
            << "frame " << f.index << " row " << row << " column " << column;
      }
    }
    EXPECT_EQ(readText(frame, 15, 45, 30), "L1 128K & L2 1024K");
  }
  EXPECT_GE(processorFrames, 5u);
}

// Both cache sizes start at 0, so a cache leaf that faults leaves 0 for the
// size it would have given, and the one read before it stays.
TEST(ProcessorScreen, ACacheLeafThatFaultsShowsZero) {
  struct Case {
    std::uint32_t leaf;
    const char* cache;
  };
  const Case cases[] = {{0x80000005, "L1 0K & L2 0K"}, {0x80000006, "L1 128K & L2 0K"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.leaf);
    AppletScenario scenario;
    scenario.machineSetup = [&](emulated::Machine& m) {
      for (auto& processor : m.processors) processor.cpuid.faulting.insert(c.leaf);
    };
    press(scenario, 8, 250);
    scenario.untilMs = 1000;
    const AppletRecord run = runAppletScenario(scenario);
    const auto* processor = firstFrameOf(run, ShownScreen::processor);
    ASSERT_NE(processor, nullptr);
    EXPECT_EQ(readText(toFrame(*processor), 15, 45, 30), c.cache);
    EXPECT_EQ(run.output, "") << "a cache fault is not reported";
  }
}

// The clocks screen of the default profile with one register changed.
LcdFrame clocksFrameWith(const std::function<void(emulated::Machine&)>& setup) {
  AppletScenario scenario;
  scenario.machineSetup = setup;
  press(scenario, 4, 250);
  scenario.untilMs = 1000;
  const AppletRecord run = runAppletScenario(scenario);
  const auto* clocks = firstFrameOf(run, ShownScreen::clocks);
  return clocks ? toFrame(*clocks) : LcdFrame{};
}

// Long mode is asked anew on every refresh of the clocks screen: taken away
// while the screen runs, the link line goes with the next frame, and comes
// back when long mode does. The text column stays where start-up put it.
TEST(ClocksScreen, AsksForLongModeOnEveryRefresh) {
  AppletScenario scenario;
  press(scenario, 4, 250);    // title -> clocks
  scenario.untilFrames = 16;  // a few title frames, then at least nine of the clocks screen
  scenario.onFrame = [](lcd_emulator::Control&, const lcd_emulator::FrameCapture& f) {
    static int clocksFrames = 0;
    if (screenOf(toFrame(f)) != ShownScreen::clocks) return;
    ++clocksFrames;
    emulated::Machine& m = emulated::machine();
    auto leaf = m.processors[0].cpuid.leaves[0x80000001];
    if (clocksFrames == 3) leaf.edx &= ~(1u << 29);
    if (clocksFrames == 6) leaf.edx |= 1u << 29;
    m.setCpuidAll(0x80000001, leaf);
  };
  const AppletRecord run = runAppletScenario(scenario);
  ASSERT_TRUE(run.stopped);
  std::string seen;  // per clocks frame: L with the link line, - without
  for (const auto& f : run.frames) {
    const LcdFrame frame = toFrame(f);
    if (screenOf(frame) != ShownScreen::clocks) continue;
    EXPECT_EQ(readText(frame, 2, 45, 10), "CORE Freq") << "frame " << f.index;
    seen += readText(frame, 28, 45, 7) == "HT Freq" ? 'L' : '-';
  }
  // Long mode went after the third clocks frame and came back after the sixth.
  ASSERT_GE(seen.size(), 9u);
  EXPECT_EQ(seen.substr(0, 9), "LLL---LLL");
}

// The clocks screen is entered on the word 4, which the word still holds
// when the screen's first read fails and writes nothing: cleared before the
// read, it counts as no press and the screen stays.
TEST(ClocksScreen, AFailedButtonReadCountsAsNoPress) {
  AppletScenario scenario;
  press(scenario, 4, 250);  // title -> clocks
  scenario.untilFrames = 8;
  scenario.onFrame = [](lcd_emulator::Control& c, const lcd_emulator::FrameCapture& f) {
    static bool failed = false;
    if (failed || screenOf(toFrame(f)) != ShownScreen::clocks) return;
    failed = true;
    c.failNextCall(Slot::readSoftButtons, 1167);
  };
  const AppletRecord run = runAppletScenario(scenario);
  ASSERT_TRUE(run.stopped);
  EXPECT_EQ(screensInOrder(run),
            (std::vector<ShownScreen>{ShownScreen::title, ShownScreen::clocks}));
  std::size_t failedReads = 0;
  for (const auto& call : run.calls)
    if (call.op == Slot::readSoftButtons && call.result != 0) ++failedReads;
  EXPECT_EQ(failedReads, 1u);
  // Every read after the first clocks frame, the failed one too, is handed a
  // word of 0 (the title screen's reads before it held 0 as well, by then).
  const auto firstClocks = std::find_if(run.frames.begin(), run.frames.end(), [](const auto& f) {
    return screenOf(toFrame(f)) == ShownScreen::clocks;
  });
  ASSERT_NE(firstClocks, run.frames.end());
  std::size_t clocksReads = 0;
  for (const auto& call : run.calls) {
    if (call.op != Slot::readSoftButtons || call.timeMs < firstClocks->timeMs) continue;
    ++clocksReads;
    EXPECT_EQ(call.buttonWordIn, 0u) << "read at " << call.timeMs << " ms";
  }
  EXPECT_GE(clocksReads, 2u);
}

LcdFrame processorFrameWith(const char* profile,
                            const std::function<void(emulated::Machine&)>& setup) {
  AppletScenario scenario;
  scenario.profile = profile;
  scenario.machineSetup = setup;
  press(scenario, 8, 250);
  scenario.untilMs = 1000;
  const AppletRecord run = runAppletScenario(scenario);
  const auto* processor = firstFrameOf(run, ShownScreen::processor);
  return processor ? toFrame(*processor) : LcdFrame{};
}

void setCurrentCodes(emulated::Machine& m, std::uint32_t fid, std::uint32_t vid) {
  std::uint64_t value = m.msrs[kFidVidMsr];
  value &= ~0x0000003F0000003Full;
  value |= (static_cast<std::uint64_t>(vid) << 32) | fid;
  m.msrs[kFidVidMsr] = value;
}

TEST(ClocksScreen, ShowsTheLookupsMarkersAsClocks) {
  struct Case {
    const char* profile;
    std::uint32_t fid;
    const char* line;
  };
  // Whole steps (revision level 5): odd codes are no multiplier; codes past
  // the table are unknown.
  const Case cases[] = {
      {"tarvo-mobile-rev5", 8, "CORE Freq 1600 MHz"},
      {"tarvo-mobile-rev5", 7, "CORE Freq -400 MHz"},
      {"tarvo-mobile-rev5", 43, "CORE Freq -200 MHz"},
      {"tarvo-mobile-rev6", 1, "CORE Freq 900 MHz"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    AppletScenario scenario;
    scenario.profile = c.profile;
    scenario.machineSetup = [&](emulated::Machine& m) { setCurrentCodes(m, c.fid, 8); };
    press(scenario, 4, 250);
    scenario.untilMs = 1000;
    const AppletRecord run = runAppletScenario(scenario);
    const auto* clocks = firstFrameOf(run, ShownScreen::clocks);
    ASSERT_NE(clocks, nullptr);
    EXPECT_EQ(readText(toFrame(*clocks), 2, 45, 30), c.line);
  }
}

TEST(ProcessorScreen, HidesTheVoltageUnlessItIsPositive) {
  struct Case {
    const char* profile;
    std::uint32_t vid;
    const char* line;
  };
  const Case cases[] = {
      {"tarvo-mobile-rev6", 8, "Voltage 1.35 V"},
      {"tarvo-nolongmode", 31, ""},   // a 0.0 row
      {"tarvo-mobile-rev4", 31, ""},  // the 0.0 row less a tenth: -0.1
      {"tarvo-mobile-rev4", 32, ""},  // not in the table: -1.0
      {"tarvo-mobile-rev4", 8, "Voltage 1.25 V"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.profile) + " vid " + std::to_string(c.vid));
    const LcdFrame frame = processorFrameWith(c.profile, [&](emulated::Machine& m) {
      const std::uint64_t fid = m.msrs[kFidVidMsr] & 0x3F;
      setCurrentCodes(m, static_cast<std::uint32_t>(fid), c.vid);
    });
    const int x = std::string(c.profile) == "tarvo-nolongmode" ? 5 : 45;
    EXPECT_EQ(screenOf(frame), ShownScreen::processor);
    EXPECT_EQ(readText(frame, 28, x, 30), c.line);
  }
}

TEST(ClocksScreen, ReportsNotSupportedForAnEarlierFamilyClippedAtTheEdge) {
  const LcdFrame frame = clocksFrameWith([](emulated::Machine& m) {
    // The link reader asks processor 1 for its family: 0Eh here.
    auto& leaf = m.processors[0].cpuid.leaves[0x80000001];
    leaf.eax = 0x00000E00;
  });
  ASSERT_EQ(screenOf(frame), ShownScreen::clocks);
  // 21 characters from column 45: the last cell starts at column 165, the one
  // before it at 159 shows only its first column.
  EXPECT_EQ(readText(frame, 28, 45, 21), "HT Freq Not support");
  EXPECT_TRUE(cellIs(frame, 28, 159, 'e'));
  // Nothing wrapped into the left of the rows below.
  for (int r = 29; r < 43; ++r) {
    for (int c = 0; c < 43; ++c) {
      EXPECT_EQ(frame[r * 160 + c], overlayImage[r * 160 + c]) << r << "," << c;
    }
  }
}

TEST(Ring, StepsForwardAndBackWithHalfASecondBeforeEachNewScreen) {
  struct Case {
    std::uint32_t word;
    std::vector<ShownScreen> order;
  };
  const Case cases[] = {
      {8, {ShownScreen::title, ShownScreen::processor, ShownScreen::clocks, ShownScreen::title}},
      {4, {ShownScreen::title, ShownScreen::clocks, ShownScreen::processor, ShownScreen::title}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    AppletScenario scenario;
    for (std::uint64_t at : {250, 2000, 4000}) press(scenario, c.word, at);
    scenario.untilMs = 5000;
    const AppletRecord run = runAppletScenario(scenario);
    ASSERT_TRUE(run.stopped);
    EXPECT_EQ(screensInOrder(run), c.order);
    // Each change: the read that saw the word, 500 ms, the new screen's frame.
    std::vector<lcd_emulator::CallRecord> navigationReads;
    for (std::size_t i = 0; i < run.calls.size(); ++i) {
      const auto& call = run.calls[i];
      if (call.op != Slot::readSoftButtons || call.buttonWord != c.word) continue;
      const auto next = std::find_if(run.calls.begin() + static_cast<long>(i) + 1, run.calls.end(),
                                     [](const auto& n) { return n.op == Slot::updateBitmap; });
      ASSERT_NE(next, run.calls.end());
      EXPECT_EQ(next->timeMs - call.timeMs, 500u);
      navigationReads.push_back(call);
    }
    EXPECT_EQ(navigationReads.size(), 3u);
  }
}

TEST(Ring, OtherWordsChangeNothingOnAnyScreen) {
  for (std::uint32_t word : {0u, 12u, 1u, 2u, 16u, 0x80000008u}) {
    for (std::uint32_t entry : {0u, 8u, 4u}) {
      SCOPED_TRACE("word " + std::to_string(word) + " entry " + std::to_string(entry));
      AppletScenario scenario;
      if (entry != 0) press(scenario, entry, 250);
      scenario.buttons.push_back({word, 1000});
      scenario.untilMs = 3000;
      const AppletRecord run = runAppletScenario(scenario);
      ASSERT_TRUE(run.stopped);
      const std::vector<ShownScreen> order = screensInOrder(run);
      ASSERT_FALSE(order.empty());
      const ShownScreen expected = entry == 0   ? ShownScreen::title
                                   : entry == 8 ? ShownScreen::processor
                                                : ShownScreen::clocks;
      EXPECT_EQ(order.back(), expected);
      EXPECT_LE(order.size(), 2u);
      EXPECT_GT(run.frames.back().timeMs, 2000u);
    }
  }
}

TEST(ProcessorScreen, PollsTenTimes80MsApartPerStep) {
  AppletScenario scenario;
  press(scenario, 8, 250);
  scenario.untilMs = 4000;
  const AppletRecord run = runAppletScenario(scenario);
  ASSERT_TRUE(run.stopped);
  std::vector<std::uint64_t> frameTimes;
  std::vector<std::vector<std::uint64_t>> readsAfter;
  bool inProcessor = false;
  for (const auto& call : run.calls) {
    if (call.op == Slot::updateBitmap) {
      inProcessor = call.timeMs >= 800;
      if (inProcessor) {
        frameTimes.push_back(call.timeMs);
        readsAfter.emplace_back();
      }
    } else if (call.op == Slot::readSoftButtons && inProcessor) {
      readsAfter.back().push_back(call.timeMs);
    }
  }
  ASSERT_GE(frameTimes.size(), 4u);
  for (std::size_t i = 0; i + 1 < frameTimes.size(); ++i) {
    EXPECT_EQ(frameTimes[i + 1] - frameTimes[i], 800u);
    ASSERT_EQ(readsAfter[i].size(), 10u);
    for (std::size_t k = 0; k < 10; ++k) {
      EXPECT_EQ(readsAfter[i][k], frameTimes[i] + 80 * k);
    }
  }
}

TEST(ClocksScreen, RefreshesAtOnceClearingTheWordBeforeEachRead) {
  AppletScenario scenario;
  press(scenario, 4, 250);
  scenario.refreshMs = 0;  // no display pacing: the screen itself never waits
  scenario.untilFrames = 30;
  const AppletRecord run = runAppletScenario(scenario);
  ASSERT_TRUE(run.stopped);
  const auto* first = firstFrameOf(run, ShownScreen::clocks);
  ASSERT_NE(first, nullptr);
  for (const auto& f : run.frames) {
    if (f.index > first->index) {
      EXPECT_EQ(f.timeMs, first->timeMs);
    }
  }
  // 100 ms title refreshes, the 500 ms change, and nothing after.
  ASSERT_FALSE(run.pauses.empty());
  EXPECT_EQ(run.pauses.back(), 500u);
}

TEST(ClocksScreen, ReadsCoreClockAgainEachRefreshButKeepsTheMemoryText) {
  AppletScenario scenario;
  press(scenario, 4, 250);
  scenario.untilFrames = 12;
  scenario.onFrame = [](lcd_emulator::Control&, const lcd_emulator::FrameCapture& f) {
    if (f.index == 8) {
      setCurrentCodes(emulated::machine(), 10, 8);  // 9.0 with half steps: 1800 MHz
      emulated::machine().pciConfig[{0, 24, 2, 0x94}] = 3;
      emulated::machine().pciConfig[{0, 24, 0, 0x88}] = 0x0000'0600;
    }
  };
  const AppletRecord run = runAppletScenario(scenario);
  ASSERT_TRUE(run.stopped);
  ASSERT_GE(run.frames.size(), 8u);
  const LcdFrame before = toFrame(run.frames[7]);
  const LcdFrame after = toFrame(run.frames.back());
  ASSERT_EQ(screenOf(before), ShownScreen::clocks);
  EXPECT_EQ(readText(before, 2, 45, 30), "CORE Freq 2200 MHz");
  EXPECT_EQ(readText(after, 2, 45, 30), "CORE Freq 1800 MHz");
  EXPECT_EQ(readText(before, 28, 45, 30), "HT Freq 800 MHz");
  EXPECT_EQ(readText(after, 28, 45, 30), "HT Freq 1000 MHz");
  EXPECT_EQ(readText(after, 15, 45, 30), "Mem Freq 333 MHz");
}

TEST(ProcessorScreen, ReadsTheVoltageAgainEachStep) {
  AppletScenario scenario;
  press(scenario, 8, 250);
  scenario.untilFrames = 8;
  scenario.onFrame = [](lcd_emulator::Control&, const lcd_emulator::FrameCapture& f) {
    if (f.index == 6) setCurrentCodes(emulated::machine(), 14, 12);  // 1.25 V
  };
  const AppletRecord run = runAppletScenario(scenario);
  ASSERT_TRUE(run.stopped);
  ASSERT_EQ(run.frames.size(), 8u);
  ASSERT_EQ(screenOf(toFrame(run.frames[5])), ShownScreen::processor);
  EXPECT_EQ(readText(toFrame(run.frames[5]), 28, 45, 30), "Voltage 1.35 V");
  EXPECT_EQ(readText(toFrame(run.frames.back()), 28, 45, 30), "Voltage 1.25 V");
}

// After a positive reading, no reading (0.0, or a lookup's negative marker)
// leaves the line out again, as on a first frame: nothing of the last
// voltage stays.
TEST(ProcessorScreen, HidesTheVoltageAgainWhenAReadingIsNoLongerPositive) {
  struct Case {
    const char* profile;
    std::uint32_t vid;  // from the sixth frame on
    const char* shownBefore;
  };
  const Case cases[] = {
      {"tarvo-nolongmode", 31, "Voltage 1.40 V"},   // a 0.0 row
      {"tarvo-mobile-rev4", 31, "Voltage 1.25 V"},  // the 0.0 row less a tenth: -0.1
      {"tarvo-mobile-rev4", 32, "Voltage 1.25 V"},  // not in the table: -1.0
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.profile) + " vid " + std::to_string(c.vid));
    static std::uint32_t laterVid;
    laterVid = c.vid;
    AppletScenario scenario;
    scenario.profile = c.profile;
    press(scenario, 8, 250);
    scenario.untilFrames = 8;
    scenario.onFrame = [](lcd_emulator::Control&, const lcd_emulator::FrameCapture& f) {
      if (f.index != 5) return;
      emulated::Machine& m = emulated::machine();
      setCurrentCodes(m, static_cast<std::uint32_t>(m.msrs[kFidVidMsr] & 0x3F), laterVid);
    };
    const AppletRecord run = runAppletScenario(scenario);
    ASSERT_TRUE(run.stopped);
    ASSERT_EQ(run.frames.size(), 8u);
    const int x = std::string(c.profile) == "tarvo-nolongmode" ? 5 : 45;
    const LcdFrame before = toFrame(run.frames[4]);
    ASSERT_EQ(screenOf(before), ShownScreen::processor);
    EXPECT_EQ(readText(before, 28, x, 30), c.shownBefore);
    for (std::size_t i = 5; i < run.frames.size(); ++i) {
      SCOPED_TRACE(i);
      const LcdFrame after = toFrame(run.frames[i]);
      ASSERT_EQ(screenOf(after), ShownScreen::processor);
      int lit = 0;
      for (int r = 28; r < 35; ++r) {
        for (int col = x; col < 160; ++col) lit += after[r * 160 + col] != 0;
      }
      EXPECT_EQ(lit, 0) << "the voltage line's rows hold pixels";
    }
  }
}

// The brand of the default profile, as the applet scrolls it.
const std::string kBrand = "EZR Tarvo 64 Mobile 3400+  ";

// Where the 19-character window over `brand` starts on the frame; -1 when
// the frame shows no window of it.
int windowStart(const LcdFrame& frame, const std::string& brand = kBrand) {
  const std::string shown = readText(frame, 2, 45, 19);
  for (int p = 0; p + 19 <= static_cast<int>(brand.size()); ++p) {
    std::string window = brand.substr(p, 19);
    window.erase(window.find_last_not_of(' ') + 1);
    if (window == shown) return p;
  }
  return -1;
}

// The CPUID brand leaves that spell `text` (48 characters at most, zero-filled).
void putBrand(emulated::Machine& m, const std::string& text) {
  std::uint32_t words[12] = {};
  std::memcpy(words, text.data(), std::min<std::size_t>(text.size(), sizeof words));
  for (std::uint32_t leaf = 0; leaf < 3; ++leaf) {
    const std::uint32_t* w = &words[4 * leaf];
    m.setCpuidAll(0x80000002 + leaf, {w[0], w[1], w[2], w[3]});
  }
}

// A brand string that fills all 48 characters, with no terminating zero of
// its own: the text is the 48 characters and the two spaces, and the window
// runs to the one that ends with the second space.
TEST(ProcessorScreen, AFullLengthBrandScrollsOverFiftyCharacters) {
  const std::string brand = "EZR Tarvo 64 Mobile Technology TK-57 1.9GHz/512";
  const std::string full = brand + "A";
  ASSERT_EQ(full.size(), 48u);
  AppletScenario scenario;
  scenario.machineSetup = [&](emulated::Machine& m) { putBrand(m, full); };
  press(scenario, 8, 250);
  scenario.untilMs = 800 + 35 * 800;
  const AppletRecord run = runAppletScenario(scenario);
  ASSERT_TRUE(run.stopped);
  const std::string text = full + "  ";
  std::vector<int> starts;
  for (const auto& f : run.frames) {
    const LcdFrame frame = toFrame(f);
    if (screenOf(frame) == ShownScreen::processor) starts.push_back(windowStart(frame, text));
  }
  // 50 characters in a 19-character window: starts 0 to 31, then 0 twice
  // (the step that goes back to the start shows the start and stays there).
  std::vector<int> expected;
  for (int p = 0; p <= 31; ++p) expected.push_back(p);
  for (int p : {0, 0, 1}) expected.push_back(p);
  ASSERT_GE(starts.size(), expected.size());
  EXPECT_EQ(std::vector<int>(starts.begin(), starts.begin() + expected.size()), expected);
}

TEST(ProcessorScreen, ScrollsTheBrandAndGoesOnWhereItLeftOff) {
  AppletScenario scenario;
  press(scenario, 8, 250);   // title -> processor at 800
  press(scenario, 8, 3100);  // after three steps -> clocks
  press(scenario, 8, 4000);  // clocks -> title
  press(scenario, 8, 5000);  // title -> processor
  scenario.untilMs = 9000;
  const AppletRecord run = runAppletScenario(scenario);
  ASSERT_TRUE(run.stopped);
  std::vector<int> starts;
  for (const auto& f : run.frames) {
    const LcdFrame frame = toFrame(f);
    if (screenOf(frame) == ShownScreen::processor) starts.push_back(windowStart(frame));
  }
  // 27 characters in a 19-character window: starts 0 to 8, then 0 twice.
  ASSERT_GE(starts.size(), 8u);
  const std::vector<int> expected = {0, 1, 2, 3, 4, 5, 6, 7};
  EXPECT_EQ(std::vector<int>(starts.begin(), starts.begin() + 8), expected);
  EXPECT_EQ(
      screensInOrder(run),
      (std::vector<ShownScreen>{ShownScreen::title, ShownScreen::processor, ShownScreen::clocks,
                                ShownScreen::title, ShownScreen::processor}));
}

TEST(ProcessorScreen, AShortBrandStandsStillAndTheStepsGoOn) {
  AppletScenario scenario;
  scenario.machineSetup = [](emulated::Machine& m) {
    // "EZR Tarvo" and zeros: 9 characters plus the two spaces.
    m.setCpuidAll(0x80000002, {0x20525A45, 0x76726154, 0x0000006F, 0});
    m.setCpuidAll(0x80000003, {0, 0, 0, 0});
    m.setCpuidAll(0x80000004, {0, 0, 0, 0});
  };
  press(scenario, 8, 250);
  scenario.untilMs = 5000;
  const AppletRecord run = runAppletScenario(scenario);
  ASSERT_TRUE(run.stopped);
  int shown = 0;
  for (const auto& f : run.frames) {
    const LcdFrame frame = toFrame(f);
    if (screenOf(frame) != ShownScreen::processor) continue;
    ++shown;
    EXPECT_EQ(readText(frame, 2, 45, 19), "EZR Tarvo");
  }
  EXPECT_GE(shown, 5);
}

TEST(RunningFaults, AFailedUpdateOnAnInformationScreenReconnectsAndTheScreenGoesOn) {
  for (std::uint32_t entry : {8u, 4u}) {
    SCOPED_TRACE(entry);
    AppletScenario scenario;
    press(scenario, entry, 250);
    scenario.untilFrames = 12;
    scenario.onFrame = [](lcd_emulator::Control& c, const lcd_emulator::FrameCapture& f) {
      if (f.index == 6) c.failUpdate(1);
    };
    const AppletRecord run = runAppletScenario(scenario);
    ASSERT_TRUE(run.stopped);
    std::size_t failed = 0;
    for (std::size_t i = 0; i < run.calls.size(); ++i) {
      if (run.calls[i].op == Slot::updateBitmap && run.calls[i].result != 0) failed = i;
    }
    ASSERT_NE(failed, 0u);
    EXPECT_EQ(run.calls[failed + 1].name, "kxLcdDisconnect");
    EXPECT_EQ(run.calls[failed + 2].name, "kxLcdConnect");
    EXPECT_EQ(run.calls[failed + 3].name, "kxLcdEnumerate");
    EXPECT_EQ(run.calls[failed + 4].name, "kxLcdOpen");
    EXPECT_EQ(run.calls[failed + 5].name, "kxLcdReadSoftButtons");
    const ShownScreen screen = entry == 8 ? ShownScreen::processor : ShownScreen::clocks;
    ASSERT_GE(run.frames.size(), 7u);
    for (std::size_t i = 5; i < run.frames.size(); ++i) {
      EXPECT_EQ(screenOf(toFrame(run.frames[i])), screen);
    }
    if (entry == 8) {
      // The failed step's window is lost; the next frame shows the one after.
      EXPECT_EQ(windowStart(toFrame(run.frames[6])), windowStart(toFrame(run.frames[5])) + 2);
    }
  }
}

// A soft-button read that fails writes nothing. Right after a page change the word still
// holds the press that paged, which must not page on again: every screen clears the word
// before each read.
TEST(RunningFaults, AFailedButtonReadRightAfterAPageChangeKeepsTheScreen) {
  struct Case {
    const char* name;
    std::vector<std::uint64_t> pressesOf4, pressesOf8;
    std::uint64_t arrivalAfterMs;  // the screen's first frame after this time is the arrival
    std::vector<ShownScreen> order;
  };
  const Case cases[] = {
      {"title, back from the clocks screen",
       {250},
       {1500},
       1500,
       {ShownScreen::title, ShownScreen::clocks, ShownScreen::title}},
      {"processor, from the title", {}, {250}, 0, {ShownScreen::title, ShownScreen::processor}},
      {"clocks, from the title", {250}, {}, 0, {ShownScreen::title, ShownScreen::clocks}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AppletScenario scenario;
    for (std::uint64_t at : c.pressesOf4) press(scenario, 4, at);
    for (std::uint64_t at : c.pressesOf8) press(scenario, 8, at);
    std::sort(scenario.buttons.begin(), scenario.buttons.end(),
              [](const auto& a, const auto& b) { return a.from < b.from; });
    scenario.untilMs = 6000;
    // Read by the scenario's callback.
    static ShownScreen target;
    static std::uint64_t after;
    static bool armed;
    target = c.order.back();
    after = c.arrivalAfterMs;
    armed = false;
    scenario.onFrame = [](lcd_emulator::Control& control, const lcd_emulator::FrameCapture& f) {
      if (armed || f.timeMs <= after || screenOf(toFrame(f)) != target) return;
      control.failNextCall(Slot::readSoftButtons, 1167);
      armed = true;
    };
    const AppletRecord run = runAppletScenario(scenario);
    ASSERT_TRUE(run.stopped);
    const auto failedRead = std::find_if(run.calls.begin(), run.calls.end(), [](const auto& call) {
      return call.op == Slot::readSoftButtons && call.result != 0;
    });
    ASSERT_NE(failedRead, run.calls.end());
    EXPECT_EQ(screensInOrder(run), c.order);
    EXPECT_GT(run.frames.back().timeMs, 5000u);
  }
}

}  // namespace
