/*
 * Exercises the emulated threads, events, waits and processor affinity through the platform calls.
 * A test sets up processors and masks on the shared machine, creates a thread suspended, may pin
 * it, resumes it and waits for an event or for the thread itself. The routine writes what it saw
 * into a probe on the test's stack, so the results are read after such a wait. In the masks bit
 * n-1 stands for processor n, and processors are numbered from 1.
 */
#include <atomic>
#include <chrono>
#include <thread>

#include "platform/platform.h"
#include "tests/emulated/fixture.h"

namespace {

using ThreadsTest = EmulatedTest;

// Shared between a test and its thread. `runs` is atomic because some tests read it without having
// waited for the thread; the plain fields rely on a wait coming first.
struct Probe {
  std::atomic<int> runs{0};
  std::uint32_t processor = 0;
  platform::CpuidOutput leaf1{};
  // Zero means that nobody waits for this signal, and the routine then skips it.
  platform::Handle done = 0;
  platform::Handle release = 0;  // waited for before signalling, when set
};

std::uint32_t EZR_WINAPI probeRoutine(void* argument) {
  auto* probe = static_cast<Probe*>(argument);
  // Comes before anything is noted, so a test that holds the release event also holds back all the
  // results.
  if (probe->release) platform::waitForObject(probe->release, platform::kInfinite);
  probe->processor = emulated::currentProcessor();
  probe->leaf1 = platform::cpuid(1);
  ++probe->runs;
  // Signalled after the results are written; any earlier, and a waiting test could read fields
  // that are not filled in yet.
  if (probe->done) platform::setEvent(probe->done);
  return 0;
}

TEST_F(ThreadsTest, ProcessorsAndMasks) {
  m.setProcessorCount(4);
  // Set after the processor count, which resets the process mask itself. The system mask keeps its
  // 0xF.
  m.processMask = 0x5;
  EXPECT_EQ(platform::processorCount(), 4u);
  std::uint32_t process = 0, system = 0;
  ASSERT_TRUE(platform::processAffinityMasks(&process, &system));
  EXPECT_EQ(process, 0x5u);
  EXPECT_EQ(system, 0xFu);
}

TEST_F(ThreadsTest, SetProcessorCountCopiesProcessorOne) {
  m.setCpuidAll(0, {1, 2, 3, 4});
  // The leaf was set while there was one processor; the two new ones must take it over, hence the
  // 2 read from the third.
  m.setProcessorCount(3);
  ASSERT_EQ(m.processors.size(), 3u);
  EXPECT_EQ(m.processors[2].cpuid.leaves.at(0).ebx, 2u);
  EXPECT_EQ(m.processMask, 0x7u);
  // The full 32 bits are the edge case of the mask, where a plain shift by the count would be
  // undefined.
  m.setProcessorCount(32);
  EXPECT_EQ(m.processMask, 0xFFFFFFFFu);
}

TEST_F(ThreadsTest, SuspendedUntilResumed) {
  Probe probe;
  platform::Handle thread = platform::createSuspendedThread(probeRoutine, &probe);
  ASSERT_NE(thread, 0u);
  // Gives a thread that started too early the time to show itself in `runs`.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(probe.runs, 0);
  EXPECT_EQ(platform::waitForObject(thread, 10), platform::kWaitTimeout);
  // The answer is the suspend count from before the call: 1 for the thread as created, 0 once it
  // runs, and 0xFFFFFFFF when the call fails, as it does below on a closed handle.
  EXPECT_EQ(platform::resumeThread(thread), 1u);
  EXPECT_EQ(platform::waitForObject(thread, platform::kInfinite), platform::kWaitObject0);
  EXPECT_EQ(probe.runs, 1);
  EXPECT_EQ(platform::resumeThread(thread), 0u);
  // A finished thread stays signalled, so waiting for it again succeeds even with no time allowed.
  EXPECT_EQ(platform::waitForObject(thread, 0), platform::kWaitObject0);
  EXPECT_TRUE(platform::closeHandle(thread));
  EXPECT_EQ(platform::resumeThread(thread), 0xFFFFFFFFu);
}

// A resume made to fail leaves the thread suspended: it never runs, and a
// later resume that succeeds starts it.
TEST_F(ThreadsTest, AResumeMadeToFailLeavesTheThreadSuspended) {
  Probe probe;
  const platform::Handle thread = platform::createSuspendedThread(probeRoutine, &probe);
  ASSERT_NE(thread, 0u);
  // The fail point stays in force until it is taken out of the set, so it has to be cleared before
  // the second try.
  m.failing.insert(emulated::FailPoint::threadResume);
  EXPECT_EQ(platform::resumeThread(thread), 0xFFFFFFFFu);
  EXPECT_EQ(platform::waitForObject(thread, 20), platform::kWaitTimeout);
  EXPECT_EQ(probe.runs, 0);
  m.failing.clear();
  EXPECT_EQ(platform::resumeThread(thread), 1u) << "still suspended once";
  EXPECT_EQ(platform::waitForObject(thread, platform::kInfinite), platform::kWaitObject0);
  EXPECT_EQ(probe.runs, 1);
  EXPECT_TRUE(platform::closeHandle(thread));
}

// Every wait with the limit it was given and what it answered.
TEST_F(ThreadsTest, WaitsAreRecorded) {
  const platform::Handle event = platform::createManualResetEvent();
  platform::waitForObject(event, 7);
  platform::setEvent(event);
  platform::waitForObject(event, platform::kInfinite);
  // Handle 0 names nothing and the wait fails, but it is recorded all the same, which makes three
  // entries.
  platform::waitForObject(0, 3);
  platform::closeHandle(event);
  ASSERT_EQ(m.waits.size(), 3u);
  EXPECT_EQ(m.waits[0].object, event);
  EXPECT_EQ(m.waits[0].limitMs, 7u);
  EXPECT_EQ(m.waits[0].result, platform::kWaitTimeout);
  EXPECT_EQ(m.waits[1].limitMs, platform::kInfinite);
  EXPECT_EQ(m.waits[1].result, platform::kWaitObject0);
  EXPECT_EQ(m.waits[2].object, 0u);
  EXPECT_EQ(m.waits[2].result, platform::kWaitFailed);
}

TEST_F(ThreadsTest, MainThreadRunsOnTheLowestProcessorOfTheProcessMask) {
  m.setProcessorCount(4);
  m.setCpuid(3, 1, {0x333, 0, 0, 0});
  // 0xC is binary 1100, processors 3 and 4, so the main thread runs on 3 and reads the leaf set
  // for that processor.
  m.processMask = 0xC;
  EXPECT_EQ(emulated::currentProcessor(), 3u);
  EXPECT_EQ(platform::cpuid(1).eax, 0x333u);
}

class PinnedThreadTest : public EmulatedTest,
                         public ::testing::WithParamInterface<std::uint32_t> {};

TEST_P(PinnedThreadTest, SeesItsProcessorsCpuid) {
  m.setProcessorCount(4);
  // Processor n answers leaf 1 with 0xF00 + n, so the value a thread reads tells where it ran.
  for (std::uint32_t n = 1; n <= 4; ++n) m.setCpuid(n, 1, {0xF00 + n, n, 0, 0});
  const std::uint32_t n = GetParam();
  Probe probe;
  probe.done = platform::createManualResetEvent();
  platform::Handle thread = platform::createSuspendedThread(probeRoutine, &probe);
  // For n = 3 the mask is 1 << 2 = 0x4. The call answers with the mask in force before, here the
  // process mask of four processors.
  EXPECT_EQ(platform::setThreadAffinityMask(thread, 1u << (n - 1)), 0xFu);
  platform::resumeThread(thread);
  EXPECT_EQ(platform::waitForObject(probe.done, platform::kInfinite), platform::kWaitObject0);
  EXPECT_EQ(probe.processor, n);
  EXPECT_EQ(probe.leaf1.eax, 0xF00 + n);
  EXPECT_TRUE(platform::closeHandle(probe.done));
  EXPECT_TRUE(platform::closeHandle(thread));
  EXPECT_EQ(m.opened(emulated::HandleKind::thread), 1u);
  EXPECT_EQ(m.closed(emulated::HandleKind::thread), 1u);
  EXPECT_EQ(m.openHandles(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Processors, PinnedThreadTest, ::testing::Values(1u, 2u, 3u, 4u));

TEST_F(ThreadsTest, UnpinnedThreadRunsOnTheLowestOfTheProcessMask) {
  m.setProcessorCount(4);
  // 0xA is binary 1010, processors 2 and 4; a thread that was not pinned takes the lower.
  m.processMask = 0xA;
  Probe probe;
  platform::Handle thread = platform::createSuspendedThread(probeRoutine, &probe);
  platform::resumeThread(thread);
  platform::waitForObject(thread, platform::kInfinite);
  EXPECT_EQ(probe.processor, 2u);
  platform::closeHandle(thread);
}

// A probe that notes where it runs: first, once the starter let it go on,
// and after its next pause or wait.
struct LateProbe {
  bool pauses = false;  // else it waits (for an event already set)
  platform::Handle set = 0;
  // Atomic, as the starter sets it while the thread is spinning on it.
  std::atomic<bool> goOn{false};
  std::uint32_t first = 0, beforeRescheduling = 0, after = 0;
};

std::uint32_t EZR_WINAPI lateProbeRoutine(void* argument) {
  auto* probe = static_cast<LateProbe*>(argument);
  probe->first = emulated::currentProcessor();
  while (!probe->goOn) std::this_thread::yield();
  // The loop above yields to the real scheduler without a platform call, so it does not count as
  // being scheduled again: the processor is still the first one, even if the affinity has changed
  // meanwhile.
  probe->beforeRescheduling = emulated::currentProcessor();
  // Both calls take no time at all; making the call is enough for the thread to take up its new
  // affinity.
  if (probe->pauses)
    platform::pause(0);
  else
    platform::waitForObject(probe->set, 0);
  probe->after = emulated::currentProcessor();
  return 0;
}

struct LatePinCase {
  const char* name;
  std::uint32_t processMask;
  bool pinnedBeforeResume;
  bool pauses;
  std::uint32_t first, after;  // processors
};

// GoogleTest finds this by the type's namespace and prints a case by its name instead of dumping
// its bytes.
void PrintTo(const LatePinCase& c, std::ostream* out) { *out << c.name; }

class LatePinTest : public EmulatedTest, public ::testing::WithParamInterface<LatePinCase> {};

// Pinned before it is resumed, a thread runs on its processor from its first
// instruction; pinned after, it runs where its starter runs (the main thread:
// the lowest processor of the process mask) until it next pauses or waits,
// however long that takes.
TEST_P(LatePinTest, AThreadTakesUpItsAffinityWhenItStartsOrIsScheduledAgain) {
  const LatePinCase& c = GetParam();
  m.setProcessorCount(4);
  m.processMask = c.processMask;
  LateProbe probe;
  probe.pauses = c.pauses;
  probe.set = platform::createManualResetEvent();
  // Set before the thread exists, so that its wait with a limit of 0 succeeds at once.
  platform::setEvent(probe.set);
  const platform::Handle thread = platform::createSuspendedThread(lateProbeRoutine, &probe);
  // Bit 3, processor 4, which lies within both process masks used by the cases (0xF and 0xA), so
  // the pin is accepted.
  const std::uint32_t target = 0x8;
  if (c.pinnedBeforeResume) {
    EXPECT_NE(platform::setThreadAffinityMask(thread, target), 0u);
  }
  EXPECT_EQ(platform::resumeThread(thread), 1u);
  if (!c.pinnedBeforeResume) {
    EXPECT_NE(platform::setThreadAffinityMask(thread, target), 0u);
  }
  // Let go after the pin is in place, so the thread's second look surely happens with the new
  // affinity already set.
  probe.goOn = true;
  // A finite limit turns a thread that hangs into a failed test instead of a test run without end.
  ASSERT_EQ(platform::waitForObject(thread, 10000), platform::kWaitObject0);
  EXPECT_EQ(probe.first, c.first);
  EXPECT_EQ(probe.beforeRescheduling, c.first);
  EXPECT_EQ(probe.after, c.after);
  platform::closeHandle(thread);
  platform::closeHandle(probe.set);
}

// In the last row the mask 0xA puts the starter on processor 2. The thread begins there as well,
// is pinned to 4 while it spins, and moves when it waits: first 2, after 4.
INSTANTIATE_TEST_SUITE_P(
    Cases, LatePinTest,
    ::testing::Values(LatePinCase{"pinnedThenResumed", 0xF, true, false, 4, 4},
                      LatePinCase{"resumedThenPinnedThenWaits", 0xF, false, false, 1, 4},
                      LatePinCase{"resumedThenPinnedThenPauses", 0xF, false, true, 1, 4},
                      LatePinCase{"starterOnProcessor2", 0xA, false, false, 2, 4}),
    [](const auto& info) { return std::string(info.param.name); });

// `expected` is the answer of the pinning call: the previous mask when it is accepted, 0 when it
// is refused.
struct AffinityCase {
  const char* name;
  std::uint32_t processMask;
  std::uint32_t mask;
  std::uint32_t expected;
};

class AffinityTest : public EmulatedTest, public ::testing::WithParamInterface<AffinityCase> {};

TEST_P(AffinityTest, LikeWindows) {
  m.setProcessorCount(4);
  m.processMask = GetParam().processMask;
  Probe probe;
  platform::Handle thread = platform::createSuspendedThread(probeRoutine, &probe);
  EXPECT_EQ(platform::setThreadAffinityMask(thread, GetParam().mask), GetParam().expected);
  platform::closeHandle(thread);  // never resumed: never runs
  EXPECT_EQ(probe.runs, 0);
}

// A mask is accepted if it is not zero and lies wholly within the process mask. 0x6 shares a bit
// with 0x3 but also names processor 3, so it is refused; 0x8 lies within 0xC and gives back 0xC,
// the mask a new thread starts with.
INSTANTIATE_TEST_SUITE_P(Cases, AffinityTest,
                         ::testing::Values(AffinityCase{"zero", 0xF, 0x0, 0},
                                           AffinityCase{"outside", 0x3, 0x4, 0},
                                           AffinityCase{"partlyOutside", 0x3, 0x6, 0},
                                           AffinityCase{"beyondTheSystem", 0xF, 0x10, 0},
                                           AffinityCase{"inside", 0x3, 0x2, 0x3},
                                           AffinityCase{"all", 0xF, 0xF, 0xF},
                                           AffinityCase{"restricted", 0xC, 0x8, 0xC}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ThreadsTest, AffinityReturnsThePreviousMask) {
  m.setProcessorCount(2);
  Probe probe;
  platform::Handle thread = platform::createSuspendedThread(probeRoutine, &probe);
  EXPECT_EQ(platform::setThreadAffinityMask(thread, 0x2), 0x3u);
  EXPECT_EQ(platform::setThreadAffinityMask(thread, 0x1), 0x2u);
  // Processor 3 does not exist on this machine. The refusal leaves the mask at 0x1, which the next
  // call then reports as the previous one.
  EXPECT_EQ(platform::setThreadAffinityMask(thread, 0x4), 0u);
  EXPECT_EQ(platform::setThreadAffinityMask(thread, 0x3), 0x1u);
  EXPECT_EQ(platform::setThreadAffinityMask(0, 0x1), 0u);
  platform::closeHandle(thread);
}

TEST_F(ThreadsTest, EventWaitAndTimeout) {
  platform::Handle event = platform::createManualResetEvent();
  ASSERT_NE(event, 0u);
  // A limit of 0 only asks for the state: an event starts out not set.
  EXPECT_EQ(platform::waitForObject(event, 0), platform::kWaitTimeout);
  EXPECT_EQ(platform::waitForObject(event, 30), platform::kWaitTimeout);
  EXPECT_TRUE(platform::setEvent(event));
  EXPECT_EQ(platform::waitForObject(event, 30), platform::kWaitObject0);
  EXPECT_EQ(platform::waitForObject(event, platform::kInfinite),
            platform::kWaitObject0);  // manual reset
  // Setting an event that is already set is no error.
  EXPECT_TRUE(platform::setEvent(event));
  EXPECT_TRUE(platform::closeHandle(event));
  EXPECT_FALSE(platform::setEvent(event));
  // A closed handle makes the wait fail at once, which callers can tell apart from a timeout.
  EXPECT_EQ(platform::waitForObject(event, 0), platform::kWaitFailed);
  EXPECT_EQ(platform::waitForObject(0, 0), platform::kWaitFailed);
}

TEST_F(ThreadsTest, WaitsAreNotForOtherKinds) {
  platform::Handle set = platform::setupDiGetClassDevs(kToolsInterfaceClass, 0x12);
  // A device set is an open handle but nothing to wait for, so the answer is a failure and not a
  // timeout.
  EXPECT_EQ(platform::waitForObject(set, 0), platform::kWaitFailed);
  EXPECT_FALSE(platform::setEvent(set));
  platform::setupDiDestroyDeviceInfoList(set);
}

TEST_F(ThreadsTest, EventSetFromAnotherThreadWakesTheWaiter) {
  Probe probe;
  probe.done = platform::createManualResetEvent();
  probe.release = platform::createManualResetEvent();
  platform::Handle thread = platform::createSuspendedThread(probeRoutine, &probe);
  platform::resumeThread(thread);
  // The thread has been resumed but is held at the release event, so neither its event nor the
  // thread itself is signalled yet.
  EXPECT_EQ(platform::waitForObject(probe.done, 30), platform::kWaitTimeout);
  EXPECT_EQ(platform::waitForObject(thread, 0), platform::kWaitTimeout);
  platform::setEvent(probe.release);
  EXPECT_EQ(platform::waitForObject(probe.done, platform::kInfinite), platform::kWaitObject0);
  // The event is set before the routine returns, so the thread needs a wait of its own to be
  // surely finished.
  EXPECT_EQ(platform::waitForObject(thread, platform::kInfinite), platform::kWaitObject0);
  for (platform::Handle h : {probe.done, probe.release, thread})
    EXPECT_TRUE(platform::closeHandle(h));
  EXPECT_EQ(m.openHandles(), 0u);
}

std::uint32_t EZR_WINAPI lingeringRoutine(void* argument) {
  auto* done = static_cast<platform::Handle*>(argument);
  // The argument points to a variable of the test, and this is its last use; the sleep that
  // follows keeps the thread alive while the test closes its handle.
  platform::setEvent(*done);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));  // still finishing
  return 0;
}

TEST_F(ThreadsTest, ClosingTheHandleOfAThreadStillFinishing) {
  platform::Handle done = platform::createManualResetEvent();
  platform::Handle thread = platform::createSuspendedThread(lingeringRoutine, &done);
  platform::resumeThread(thread);
  ASSERT_EQ(platform::waitForObject(done, platform::kInfinite), platform::kWaitObject0);
  // Closing gives up the handle and does not wait for the thread; a second close is refused as
  // with any closed handle.
  EXPECT_TRUE(platform::closeHandle(thread));  // the thread is still running
  EXPECT_FALSE(platform::closeHandle(thread));
  // The event it signalled stays valid until this test closes it, after the
  // thread has surely finished.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_TRUE(platform::closeHandle(done));
}

TEST_F(ThreadsTest, ClosingTheHandleOfANeverResumedThread) {
  Probe probe;
  platform::Handle thread = platform::createSuspendedThread(probeRoutine, &probe);
  EXPECT_TRUE(platform::closeHandle(thread));
  // Time for a thread set loose by the close to show itself; it must be gone without having run.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(probe.runs, 0);
}

TEST_F(ThreadsTest, ThePerProcessorProbeSequence) {
  // The steps of a pinned probe run, as the applet makes them.
  m.setProcessorCount(2);
  // Set on processor 2 alone, so reading 0xF22 back shows that the pin took effect.
  m.setCpuid(2, 1, {0xF22, 0, 0, 0});
  // Repeated because the handles are closed right after the event, when the thread may or may not
  // have finished returning; the rounds give either timing a chance to occur.
  for (int run = 0; run < 20; ++run) {
    Probe probe;
    probe.done = platform::createManualResetEvent();
    platform::Handle thread = platform::createSuspendedThread(probeRoutine, &probe);
    platform::setThreadAffinityMask(thread, 0x2);
    platform::resumeThread(thread);
    ASSERT_EQ(platform::waitForObject(probe.done, platform::kInfinite), platform::kWaitObject0);
    EXPECT_EQ(probe.leaf1.eax, 0xF22u);
    platform::closeHandle(probe.done);
    platform::closeHandle(thread);
  }
  // One thread and one event per round, each closed once: 20 opened and 20 closed of both kinds.
  EXPECT_EQ(m.opened(emulated::HandleKind::thread), 20u);
  EXPECT_EQ(m.closed(emulated::HandleKind::thread), 20u);
  EXPECT_EQ(m.opened(emulated::HandleKind::event), 20u);
  EXPECT_EQ(m.closed(emulated::HandleKind::event), 20u);
}

// A missing routine is refused before a handle is made, so there is nothing to close and the count
// stays at 0.
TEST_F(ThreadsTest, NoRoutineNoThread) {
  EXPECT_EQ(platform::createSuspendedThread(nullptr, nullptr), 0u);
  EXPECT_EQ(m.opened(emulated::HandleKind::thread), 0u);
}

}  // namespace
