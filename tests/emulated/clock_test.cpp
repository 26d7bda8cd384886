/*
 * Checks the two clocks of the emulated machine through the platform calls that use them. On the
 * virtual clock, pauses and timed-out waits move the time forward without sleeping; on the real
 * clock a pause truly sleeps. The tests that need virtual time switch clockMode first, and compare
 * exact times there, while real time gets just lower bounds. A steady clock outside the platform
 * layer tells whether time really passed.
 */
#include <chrono>
#include <vector>

#include "platform/platform.h"
#include "tests/emulated/fixture.h"

namespace {

using Clock = std::chrono::steady_clock;

// Rounds down to whole milliseconds, so 30.9 ms reads as 30.
std::int64_t realMsSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

using ClockTest = EmulatedTest;

TEST_F(ClockTest, VirtualPauseAdvancesAtOnce) {
  m.clockMode = emulated::ClockMode::virtualTime;
  const std::uint64_t before = platform::clockMs();
  const auto start = Clock::now();
  platform::pause(500);
  platform::pause(100);
  // The pauses add up to 600 ms. A bound of 250 leaves room for a slow host and still catches a
  // pause that really sleeps.
  EXPECT_LT(realMsSince(start), 250);
  EXPECT_EQ(platform::clockMs() - before, 600u);
  EXPECT_EQ(m.nowMs(), platform::clockMs());
  EXPECT_EQ(m.pauses, (std::vector<std::uint32_t>{500, 100}));
}

TEST_F(ClockTest, VirtualClockStartsAtZeroAndAdvances) {
  m.clockMode = emulated::ClockMode::virtualTime;
  EXPECT_EQ(platform::clockMs(), 0u);
  m.advance(1234);
  EXPECT_EQ(platform::clockMs(), 1234u);
  EXPECT_TRUE(m.pauses.empty());
}

TEST_F(ClockTest, RealPauseSleeps) {
  const std::uint64_t before = platform::clockMs();
  const auto start = Clock::now();
  platform::pause(30);
  // A sleep may overrun, so there is no upper bound here.
  EXPECT_GE(realMsSince(start), 30);
  EXPECT_GE(platform::clockMs() - before, 30u);
  EXPECT_EQ(m.pauses, (std::vector<std::uint32_t>{30}));
}

TEST_F(ClockTest, RealClockIsMonotonic) {
  std::uint64_t last = platform::clockMs();
  for (int i = 0; i < 1000; ++i) {
    const std::uint64_t now = platform::clockMs();
    EXPECT_GE(now, last);
    last = now;
  }
}

TEST_F(ClockTest, TimedOutWaitAdvancesVirtualTime) {
  m.clockMode = emulated::ClockMode::virtualTime;
  platform::Handle event = platform::createManualResetEvent();
  // Nothing sets the event, so the wait runs out, and the virtual clock moves from 0 by exactly
  // the timeout.
  EXPECT_EQ(platform::waitForObject(event, 20), platform::kWaitTimeout);
  EXPECT_EQ(platform::clockMs(), 20u);
  platform::closeHandle(event);
}

// The argument points at the event handle in the test's own frame. That frame lasts long enough
// because the test waits for this event, and the probe does not use the argument after setting it.
std::uint32_t EZR_WINAPI pausingProbe(void* argument) {
  platform::pause(250);
  platform::setEvent(*static_cast<platform::Handle*>(argument));
  return 0;
}

TEST_F(ClockTest, PauseOnAProbeThreadBesideABlockedMainThread) {
  m.clockMode = emulated::ClockMode::virtualTime;
  platform::Handle done = platform::createManualResetEvent();
  platform::Handle thread = platform::createSuspendedThread(pausingProbe, &done);
  platform::resumeThread(thread);
  // The endless wait adds no time of its own: the 250 ms below come from the probe's pause alone.
  EXPECT_EQ(platform::waitForObject(done, platform::kInfinite), platform::kWaitObject0);
  EXPECT_EQ(platform::clockMs(), 250u);
  EXPECT_EQ(m.pauses, (std::vector<std::uint32_t>{250}));
  platform::closeHandle(done);
  platform::closeHandle(thread);
}

TEST_F(ClockTest, ResetGoesBackToARealClock) {
  m.clockMode = emulated::ClockMode::virtualTime;
  // Leaves an entry in the list of pauses, so that the check after the reset has something to find
  // missing.
  platform::pause(10);
  m.reset();
  EXPECT_EQ(m.clockMode, emulated::ClockMode::real);
  EXPECT_TRUE(m.pauses.empty());
}

}  // namespace
