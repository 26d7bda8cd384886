// What the shared cases (tests/contract/threads_cases.cpp) cannot ask of the
// seam: a thread's exit code, and the real length of waits and pauses.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>

#include "platform/platform.h"

namespace {

std::uint32_t EZR_WINAPI probe(void*) { return 7; }

// That a suspended thread runs only once resumed is the shared case
// ThreadsContract.ASuspendedThreadRunsOnlyOnceResumed; here what becomes of
// the routine's result.
TEST(Threads, TheRoutinesResultIsTheThreadsExitCode) {
  const platform::Handle thread = platform::createSuspendedThread(probe, nullptr);
  ASSERT_NE(thread, platform::kNoHandle);
  EXPECT_EQ(platform::resumeThread(thread), 1u);
  EXPECT_EQ(platform::waitForObject(thread, 10000), platform::kWaitObject0);
  DWORD exitCode = 0;
  EXPECT_TRUE(GetExitCodeThread(reinterpret_cast<HANDLE>(thread), &exitCode));
  EXPECT_EQ(exitCode, 7u);
  EXPECT_TRUE(platform::closeHandle(thread));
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
