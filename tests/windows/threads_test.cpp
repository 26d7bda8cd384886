// What the shared cases (tests/contract/threads_cases.cpp) cannot ask of the
// seam: a thread's exit code, and the real length of waits and pauses.
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <cstdint>

#include "platform/platform.h"

namespace {

struct ProbeRecord {
  std::atomic<bool> ran{false};
  DWORD processor = 0xFFFFFFFF;
  platform::Handle done = platform::kNoHandle;
};

std::uint32_t EZR_WINAPI probe(void* argument) {
  auto* record = static_cast<ProbeRecord*>(argument);
  record->processor = GetCurrentProcessorNumber();
  record->ran = true;
  platform::setEvent(record->done);
  return 7;
}

TEST(Threads, ASuspendedThreadRunsOnlyOnceResumed) {
  ProbeRecord record;
  record.done = platform::createManualResetEvent();
  ASSERT_NE(record.done, platform::kNoHandle);
  const platform::Handle thread = platform::createSuspendedThread(probe, &record);
  ASSERT_NE(thread, platform::kNoHandle);

  Sleep(100);
  EXPECT_FALSE(record.ran);
  EXPECT_EQ(platform::waitForObject(record.done, 0), platform::kWaitTimeout);

  EXPECT_EQ(platform::resumeThread(thread), 1u);
  EXPECT_EQ(platform::waitForObject(record.done, 10000), platform::kWaitObject0);
  EXPECT_TRUE(record.ran);
  EXPECT_EQ(platform::waitForObject(thread, 10000), platform::kWaitObject0);
  DWORD exitCode = 0;
  EXPECT_TRUE(GetExitCodeThread(reinterpret_cast<HANDLE>(thread), &exitCode));
  EXPECT_EQ(exitCode, 7u) << "the routine's result is the thread's exit code";

  EXPECT_TRUE(platform::closeHandle(thread));
  EXPECT_TRUE(platform::closeHandle(record.done));
}

// The shared cases hold what a manual-reset event does; here the wait's
// real length.
TEST(Events, AWaitThatTimesOutLastsItsLimit) {
  const platform::Handle event = platform::createManualResetEvent();
  ASSERT_NE(event, platform::kNoHandle);
  const std::uint64_t before = platform::clockMs();
  EXPECT_EQ(platform::waitForObject(event, 200), platform::kWaitTimeout);
  // The tick count moves in steps of about 16 ms.
  EXPECT_GE(platform::clockMs() - before, 160u) << "the wait lasted its limit";
  EXPECT_TRUE(platform::closeHandle(event));
}

void CALLBACK noteApc(ULONG_PTR ran) { *reinterpret_cast<bool*>(ran) = true; }

// The probe's wait is not alertable: a call queued to the waiting thread
// neither ends it nor runs inside it.
TEST(Events, AWaitIsNotEndedByAQueuedCall) {
  const platform::Handle event = platform::createManualResetEvent();
  ASSERT_NE(event, platform::kNoHandle);
  bool ran = false;
  ASSERT_NE(QueueUserAPC(noteApc, GetCurrentThread(), reinterpret_cast<ULONG_PTR>(&ran)), 0u);
  EXPECT_EQ(platform::waitForObject(event, 50), platform::kWaitTimeout);
  EXPECT_FALSE(ran);
  SleepEx(0, TRUE);  // the queued call runs here
  EXPECT_TRUE(ran);
  EXPECT_TRUE(platform::closeHandle(event));
}

TEST(Clock, PauseWaitsAtLeastItsTime) {
  const std::uint64_t before = platform::clockMs();
  platform::pause(200);
  const std::uint64_t elapsed = platform::clockMs() - before;
  EXPECT_GE(elapsed, 160u) << "the tick count moves in steps of about 16 ms";
  EXPECT_LT(elapsed, 5000u);
}

}  // namespace
