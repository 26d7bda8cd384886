// Processors, suspended threads, affinity, manual-reset events and waits.
#include <atomic>
#include <bit>

#include "tests/contract/backend.h"

namespace {

// Checks the thread, affinity, event and wait calls by starting small probe threads and looking at
// what they recorded. A test creates the thread suspended, may pin it, resumes it and waits on an
// event or on the thread itself before reading the record. The record lives on the test's stack
// and is shared with the thread, so a resumed thread has to end before the test leaves the
// record's scope. Processors are numbered from 1 in the records but by bit from 0 in the masks.
struct ProbeRecord {
  std::atomic<bool> ran{false};
  std::uint32_t processor = 0;  // from 1
  platform::Handle done = platform::kNoHandle;
};

std::uint32_t EZR_WINAPI probe(void* argument) {
  auto* record = static_cast<ProbeRecord*>(argument);
  record->processor = contract::currentProcessor();
  record->ran = true;
  // Signalled last, so whoever wakes on the event finds the processor and the flag already
  // written.
  platform::setEvent(record->done);
  return 7;
}

using ThreadsContract = ContractTest;

TEST_F(ThreadsContract, CountAndMasksAgree) {
  std::uint32_t processMask = 0, systemMask = 0;
  ASSERT_TRUE(platform::processAffinityMasks(&processMask, &systemMask));
  EXPECT_NE(processMask, 0u);
  EXPECT_EQ(processMask & ~systemMask, 0u) << "the process mask lies inside the system's";
  const std::uint32_t count = platform::processorCount();
  EXPECT_GE(count, 1u);
  // The masks have 32 bits and cannot show more processors than that. Four processors would give
  // the mask 0xF, with four bits set.
  if (count <= 32) {
    EXPECT_EQ(static_cast<std::uint32_t>(std::popcount(systemMask)), count);
  }
}

TEST_F(ThreadsContract, ASuspendedThreadRunsOnlyOnceResumed) {
  ProbeRecord record;
  record.done = platform::createManualResetEvent();
  ASSERT_NE(record.done, platform::kNoHandle);
  const platform::Handle thread = platform::createSuspendedThread(probe, &record);
  ASSERT_NE(thread, platform::kNoHandle);

  // Gives a thread that wrongly started at once 100 ms to show itself.
  EXPECT_EQ(platform::waitForObject(record.done, 100), platform::kWaitTimeout);
  EXPECT_FALSE(record.ran);
  EXPECT_EQ(platform::waitForObject(thread, 0), platform::kWaitTimeout) << "not ended";

  EXPECT_EQ(platform::resumeThread(thread), 1u) << "the previous suspend count";
  EXPECT_EQ(platform::waitForObject(record.done, 10000), platform::kWaitObject0);
  EXPECT_TRUE(record.ran);
  // The event is set before the thread function returns, so the end of the thread needs a wait of
  // its own.
  EXPECT_EQ(platform::waitForObject(thread, 10000), platform::kWaitObject0);
  EXPECT_EQ(platform::resumeThread(thread), 0u) << "a running or ended thread";

  EXPECT_TRUE(platform::closeHandle(thread));
  EXPECT_TRUE(platform::closeHandle(record.done));
}

TEST_F(ThreadsContract, APinnedThreadRunsOnItsProcessor) {
  std::uint32_t processMask = 0, systemMask = 0;
  ASSERT_TRUE(platform::processAffinityMasks(&processMask, &systemMask));
  int tried = 0;
  // Tries at most eight processors that the process may use. A mask of 0x5 tries n = 0 and n = 2,
  // and expects processors 1 and 3.
  for (std::uint32_t n = 0; n < 32 && tried < 8; ++n) {
    const std::uint32_t bit = 1u << n;
    if ((processMask & bit) == 0) continue;
    ++tried;
    // Made anew each time round, since a manual-reset event would still be set from the previous
    // thread.
    ProbeRecord record;
    record.done = platform::createManualResetEvent();
    const platform::Handle thread = platform::createSuspendedThread(probe, &record);
    ASSERT_NE(thread, platform::kNoHandle);
    // Pinned while still suspended, so the probe's very first instruction runs on the chosen
    // processor. The result is the previous mask, and 0 would mean failure.
    const std::uint32_t previous = platform::setThreadAffinityMask(thread, bit);
    EXPECT_NE(previous, 0u);
    EXPECT_EQ(previous & ~processMask, 0u);
    EXPECT_NE(platform::resumeThread(thread), 0xFFFFFFFFu);
    ASSERT_EQ(platform::waitForObject(record.done, 10000), platform::kWaitObject0);
    EXPECT_EQ(record.processor, n + 1) << "pinned to processor " << n + 1;
    platform::waitForObject(thread, 10000);
    platform::closeHandle(thread);
    platform::closeHandle(record.done);
  }
  EXPECT_GT(tried, 0);
}

struct LatePinRecord {
  std::uint32_t first = 0;  // processors, from 1
  std::uint32_t afterWait = 0;
  platform::Handle started = platform::kNoHandle;
  platform::Handle pinned = platform::kNoHandle;
};

// Notes its processor once before the test pins it and once after; the two events keep that order.
std::uint32_t EZR_WINAPI latePinProbe(void* argument) {
  auto* record = static_cast<LatePinRecord*>(argument);
  record->first = contract::currentProcessor();
  platform::setEvent(record->started);
  platform::waitForObject(record->pinned, 10000);
  record->afterWait = contract::currentProcessor();
  return 0;
}

// Pinning a thread that already runs is too late for what it did before:
// only once it waits and wakes is it sure to be on its processor.
TEST_F(ThreadsContract, AThreadPinnedAfterItStartedIsOnItsProcessorOnceItHasWaited) {
  std::uint32_t processMask = 0, systemMask = 0;
  ASSERT_TRUE(platform::processAffinityMasks(&processMask, &systemMask));
  const std::uint32_t starter = contract::currentProcessor();
  std::uint32_t target = 0;  // the highest other processor of the process
  for (std::uint32_t n = 1; n <= 32; ++n) {
    // The last match wins. With a process mask of 0xF and the starter on processor 4, the target
    // is 3.
    if ((processMask & (1u << (n - 1))) != 0 && n != starter) target = n;
  }
  if (target == 0) GTEST_SKIP() << "one processor: nowhere else to pin a thread";

  LatePinRecord record;
  record.started = platform::createManualResetEvent();
  record.pinned = platform::createManualResetEvent();
  const platform::Handle thread = platform::createSuspendedThread(latePinProbe, &record);
  ASSERT_NE(thread, platform::kNoHandle);
  EXPECT_EQ(platform::resumeThread(thread), 1u);
  ASSERT_EQ(platform::waitForObject(record.started, 10000), platform::kWaitObject0);
  // Has to come after started and before pinned is set: earlier it could affect the first reading,
  // later the second reading could be taken before the pin.
  EXPECT_NE(platform::setThreadAffinityMask(thread, 1u << (target - 1)), 0u);
  EXPECT_TRUE(platform::setEvent(record.pinned));
  ASSERT_EQ(platform::waitForObject(thread, 10000), platform::kWaitObject0);

  EXPECT_EQ(record.afterWait, target);
  std::string reason;
  if (contract::startsOnItsStarter(&reason)) {
    EXPECT_EQ(record.first, starter) << "it started where its starter runs";
  } else {
    // Where the scheduler chooses freely, the first reading only has to be a processor that the
    // process may use.
    EXPECT_NE(processMask & (1u << (record.first - 1)), 0u) << reason;
  }
  platform::closeHandle(thread);
  platform::closeHandle(record.pinned);
  platform::closeHandle(record.started);
}

TEST_F(ThreadsContract, AMaskOutsideTheProcessIsRefused) {
  std::uint32_t processMask = 0, systemMask = 0;
  ASSERT_TRUE(platform::processAffinityMasks(&processMask, &systemMask));
  ProbeRecord record;
  record.done = platform::createManualResetEvent();
  const platform::Handle thread = platform::createSuspendedThread(probe, &record);
  ASSERT_NE(thread, platform::kNoHandle);
  EXPECT_EQ(platform::setThreadAffinityMask(thread, 0), 0u);
  // With all 32 bits in use the complement is 0, which the line above has already tried.
  if (processMask != 0xFFFFFFFFu) {
    EXPECT_EQ(platform::setThreadAffinityMask(thread, ~processMask), 0u);
  }
  // The refused masks leave the thread suspended and able to run; it is let finish before its
  // record goes away.
  platform::resumeThread(thread);
  platform::waitForObject(thread, 10000);
  platform::closeHandle(thread);
  platform::closeHandle(record.done);
}

TEST_F(ThreadsContract, EventAndThreadCreationCanFail) {
  std::string reason;
  if (!contract::failEventCreation(&reason)) GTEST_SKIP() << reason;
  EXPECT_EQ(platform::createManualResetEvent(), platform::kNoHandle);
  ProbeRecord record;
  const platform::Handle thread = platform::createSuspendedThread(probe, &record);
  EXPECT_NE(thread, platform::kNoHandle) << "threads are made apart from events";
  platform::closeHandle(thread);

  // A forced failure lasts until tearDown, so this pair lifts the one for events before threads
  // are made to fail. The fixture's own TearDown then matches this second setUp.
  contract::tearDown();
  contract::setUp();
  // A backend that can make events fail must be able to do the same for threads; otherwise the
  // case fails rather than skips.
  ASSERT_TRUE(contract::failThreadCreation(&reason)) << reason;
  EXPECT_EQ(platform::createSuspendedThread(probe, &record), platform::kNoHandle);
  const platform::Handle event = platform::createManualResetEvent();
  EXPECT_NE(event, platform::kNoHandle) << "events are made apart from threads";
  platform::closeHandle(event);
  // The one thread that was created was never resumed, so the probe cannot have run.
  EXPECT_FALSE(record.ran);
}

using EventsContract = ContractTest;

TEST_F(EventsContract, AManualResetEventTimesOutThenStaysSignalled) {
  const platform::Handle event = platform::createManualResetEvent();
  ASSERT_NE(event, platform::kNoHandle);
  EXPECT_EQ(platform::waitForObject(event, 50), platform::kWaitTimeout);
  EXPECT_TRUE(platform::setEvent(event));
  EXPECT_EQ(platform::waitForObject(event, 0), platform::kWaitObject0);
  // Still set after a wait; a limit, so that an event that resets itself
  // fails here rather than hanging the suite.
  EXPECT_EQ(platform::waitForObject(event, 1000), platform::kWaitObject0)
      << "a manual-reset event is not reset by a wait";
  EXPECT_TRUE(platform::closeHandle(event));
}

TEST_F(EventsContract, AClosedHandleFailsEverywhere) {
  const platform::Handle event = platform::createManualResetEvent();
  ASSERT_TRUE(platform::closeHandle(event));
  // No handle is created after the first close, so the old value cannot have come to name a new
  // object.
  EXPECT_FALSE(platform::closeHandle(event));
  EXPECT_EQ(platform::waitForObject(event, 0), platform::kWaitFailed);
  EXPECT_FALSE(platform::setEvent(event));
}

}  // namespace
