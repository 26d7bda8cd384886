// A storm of manager faults on every screen, in virtual time: 10,000 refused
// connects, every third update failing (by a failed call or a dropped
// connection, in turn), while the applet pages round the ring. Afterwards it
// must be on the screen the buttons asked for, with the handles, threads and
// heap it had before.
#include <dirent.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <malloc.h>

#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <thread>
#include <utility>

#include "tests/app/screens.h"
#include "tests/support/applet_runner.h"

// The sanitizers' count of live heap bytes, when a sanitizer is linked in.
extern "C" std::size_t __sanitizer_get_current_allocated_bytes() __attribute__((weak));

namespace {

using lcd_abi::Slot;

constexpr std::int64_t kRefusedConnects = 10000;
constexpr int kFailuresPerScreen = 50;
constexpr std::uint64_t kCalm = 15000;  // ms on the title screen before and after
// What the emulator keeps: enough for one failure's burst of calls, and the
// same amount before and after the storm.
constexpr std::size_t kCallWindow = 200;

bool exactHeapCount() { return __sanitizer_get_current_allocated_bytes != nullptr; }

std::int64_t heapInUse() {
  if (exactHeapCount()) {
    return static_cast<std::int64_t>(__sanitizer_get_current_allocated_bytes());
  }
  return static_cast<std::int64_t>(mallinfo2().uordblks);
}

// The C library's figure also counts the chunks its per-thread caches hold,
// which shift by a few hundred bytes from one moment to the next. A leak of
// one allocation per refused connect or per frame is far above this.
constexpr std::int64_t kInexactHeapSlack = 4096;

std::int64_t threadCount() {
  std::int64_t count = 0;
  if (DIR* tasks = opendir("/proc/self/task")) {
    while (const dirent* entry = readdir(tasks)) count += entry->d_name[0] != '.';
    closedir(tasks);
  }
  return count;
}

// A probe thread may still be on its way out after its event was set.
std::int64_t settledThreadCount(std::int64_t expected) {
  std::int64_t count = threadCount();
  for (int i = 0; i < 200 && count != expected; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    count = threadCount();
  }
  return count;
}

// The machine's own logs grow with every pause and platform call; they are
// not the applet's memory, so both measurements start without them.
void dropMachineLogs() {
  emulated::Machine& m = emulated::machine();
  std::vector<std::uint32_t>().swap(m.pauses);
  std::vector<emulated::DriverRequest>().swap(m.driverRequests);
  std::vector<emulated::DeviceSetCall>().swap(m.deviceSetCalls);
  std::vector<emulated::DeviceOpenCall>().swap(m.deviceOpens);
  std::vector<emulated::RegistryCall>().swap(m.registryCalls);
  std::vector<emulated::MessageTextCall>().swap(m.messageTextCalls);
  std::vector<emulated::WaitCall>().swap(m.waits);
  std::vector<emulated::ConsoleEvent>().swap(m.console);
  m.forgetReleases();
}

// The storm, driven from the scenario's frame observer and button source.
struct Storm {
  enum class Stage { warmUp, calmBefore, storm, calmAfter };
  Stage stage = Stage::warmUp;
  int framesHere = 0;
  ShownScreen stormScreen = ShownScreen::title;
  int failuresHere = 0;
  int acceptedSinceFailure = 0;
  std::int64_t refusalsLeft = kRefusedConnects;
  std::uint32_t pendingWord = 0;
  std::uint64_t calmSinceMs = 0;
  std::size_t callsSeen = 0;
  std::int64_t refused = 0, failedUpdates = 0, drops = 0, screenChanges = 0;
  ShownScreen lastScreen = ShownScreen::title;
  std::int64_t handlesBefore = 0, threadsBefore = 0, heapBefore = 0;
};
Storm storm;

// Tallies the calls since the last look; the window holds them all.
void tallyCalls(lcd_emulator::Control& c) {
  const std::size_t total = c.callCount();
  const std::size_t fresh = total - storm.callsSeen;
  const std::vector<lcd_emulator::CallRecord> calls = c.calls();
  if (fresh > calls.size()) noteScenarioValue("callsMissed", 1);
  for (std::size_t i = calls.size() - std::min(fresh, calls.size()); i < calls.size(); ++i) {
    const auto& call = calls[i];
    if (call.op == Slot::connect && call.result != 0) ++storm.refused;
    if (call.op == Slot::updateBitmap && call.result != 0) ++storm.failedUpdates;
  }
  storm.callsSeen = total;
}

ShownScreen nextScreen(ShownScreen s) {
  return s == ShownScreen::title       ? ShownScreen::processor
         : s == ShownScreen::processor ? ShownScreen::clocks
                                       : ShownScreen::title;
}

void onFrame(lcd_emulator::Control& c, const lcd_emulator::FrameCapture& f) {
  tallyCalls(c);
  const ShownScreen screen = screenOf(toFrame(f));
  if (screen != storm.lastScreen) {
    ++storm.screenChanges;
    storm.framesHere = 0;
  }
  ++storm.framesHere;
  storm.lastScreen = screen;
  emulated::Machine& m = emulated::machine();
  switch (storm.stage) {
    case Storm::Stage::warmUp:
      // Once round the ring first: what the first visit of a screen sets up
      // for good belongs to the heap before the storm.
      if (storm.pendingWord != 0 || storm.framesHere < 2) return;
      if (storm.screenChanges == 3) {
        storm.stage = Storm::Stage::calmBefore;
        storm.calmSinceMs = f.timeMs;
      } else {
        storm.pendingWord = 8;
      }
      return;
    case Storm::Stage::calmBefore:
      if (f.timeMs - storm.calmSinceMs < kCalm) return;
      dropMachineLogs();
      storm.handlesBefore = static_cast<std::int64_t>(m.openHandles());
      storm.threadsBefore = threadCount();
      storm.heapBefore = heapInUse();
      storm.screenChanges = 0;
      storm.calmSinceMs = 0;
      storm.stage = Storm::Stage::storm;
      return;
    case Storm::Stage::storm:
      if (screen != storm.stormScreen || storm.pendingWord != 0) return;  // on the way
      // Two frames shown, the third update fails.
      if (++storm.acceptedSinceFailure < 2) return;
      storm.acceptedSinceFailure = 0;
      if (storm.failuresHere == kFailuresPerScreen) {
        storm.failuresHere = 0;
        storm.pendingWord = 8;
        storm.stormScreen = nextScreen(screen);
        if (storm.stormScreen == ShownScreen::title) storm.stage = Storm::Stage::calmAfter;
        return;
      }
      ++storm.failuresHere;
      if (storm.failuresHere % 2 == 0) {
        c.dropConnection();
        ++storm.drops;
      } else {
        c.failUpdate(1);
      }
      {
        const std::int64_t share =
            (kRefusedConnects + 3 * kFailuresPerScreen - 1) / (3 * kFailuresPerScreen);
        const std::int64_t n = std::min(share, storm.refusalsLeft);
        c.refuseConnects(static_cast<std::uint32_t>(n));
        storm.refusalsLeft -= n;
      }
      return;
    case Storm::Stage::calmAfter:
      if (screen != ShownScreen::title || storm.pendingWord != 0) return;
      if (storm.calmSinceMs == 0) storm.calmSinceMs = f.timeMs;
      if (f.timeMs - storm.calmSinceMs < kCalm) return;
      {
        // Measured before any note is made: the notes live on the heap too.
        dropMachineLogs();
        const auto handlesAfter = static_cast<std::int64_t>(m.openHandles());
        const std::int64_t threadsAfter = settledThreadCount(storm.threadsBefore);
        const std::int64_t heapAfter = heapInUse();
        noteScenarioValue("handlesBefore", storm.handlesBefore);
        noteScenarioValue("handlesAfter", handlesAfter);
        noteScenarioValue("threadsBefore", storm.threadsBefore);
        noteScenarioValue("threadsAfter", threadsAfter);
        noteScenarioValue("heapBefore", storm.heapBefore);
        noteScenarioValue("heapAfter", heapAfter);
      }
      noteScenarioValue("refused", storm.refused);
      noteScenarioValue("failedUpdates", storm.failedUpdates);
      noteScenarioValue("drops", storm.drops);
      noteScenarioValue("screenChanges", storm.screenChanges);
      stopScenario();
  }
}

TEST(Storm, TheAppletComesThroughOnTheRightScreenWithNothingLeftBehind) {
  AppletScenario scenario;
  scenario.emulatorSetup = [](lcd_emulator::Control& c) {
    c.keepCalls(kCallWindow);
    c.keepFrames(4);
    c.setButtonSource([] { return std::exchange(storm.pendingWord, 0u); });
  };
  scenario.onFrame = onFrame;
  scenario.untilMs = 10'000'000;  // far beyond the storm: a stuck applet still ends
  const AppletRecord run = runAppletScenario(scenario);
  ASSERT_TRUE(run.stopped);
  const auto& n = run.notes;
  ASSERT_TRUE(n.contains("refused")) << "the storm did not finish";
  EXPECT_FALSE(n.contains("callsMissed"));

  EXPECT_EQ(n.at("refused"), kRefusedConnects);
  EXPECT_EQ(n.at("failedUpdates"), 3 * kFailuresPerScreen);
  EXPECT_EQ(n.at("drops"), 3 * kFailuresPerScreen / 2);
  // Title, processor, clocks, title: three changes, none taken back by a fault.
  EXPECT_EQ(n.at("screenChanges"), 3);
  ASSERT_FALSE(run.frames.empty());
  EXPECT_EQ(screenOf(toFrame(run.frames.back())), ShownScreen::title);

  EXPECT_EQ(n.at("handlesAfter"), n.at("handlesBefore"));
  EXPECT_EQ(n.at("threadsAfter"), n.at("threadsBefore"));
  if (exactHeapCount()) {
    EXPECT_EQ(n.at("heapAfter"), n.at("heapBefore"));
  } else {
    EXPECT_LE(std::abs(n.at("heapAfter") - n.at("heapBefore")), kInexactHeapSlack);
  }
}

}  // namespace
