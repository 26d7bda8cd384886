/*
 * Exercises platform::runGuarded, which calls a body with a context pointer and returns true when
 * the body finishes, false when a processor fault cuts it short. The bodies mostly share the Steps
 * record: the leaf goes in, the output and reachedEnd come back, so a test sees both the verdict
 * and how far the body got. Faults come from the emulated CPUID of the machine or from real
 * signals of the host process. They are tried on the main thread and on other threads, and the
 * death tests at the end check faults that no guard is there to take.
 */
#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstring>
#include <thread>

#include "platform/platform.h"
#include "tests/emulated/fixture.h"

namespace {

using GuardTest = EmulatedTest;

// Steps{0x80000001} sets the leaf alone. reachedEnd starts false, so a body that is cut short
// leaves it false.
struct Steps {
  std::uint32_t leaf = 0;
  platform::CpuidOutput out{};
  bool reachedEnd = false;
};

void cpuidBody(void* context) {
  auto& steps = *static_cast<Steps*>(context);
  steps.out = platform::cpuid(steps.leaf);
  steps.reachedEnd = true;
}

// A real invalid access, hidden from the compiler and the sanitizers: not a
// null pointer (which UBSan would report first), but an address that is never
// mapped.
void segfaultBody(void* context) {
  // The volatile read keeps the value unknown at compile time. 8 is also a multiple of the usual
  // 4-byte alignment of int, so an alignment check has nothing to report first.
  volatile std::uintptr_t address = 8;
  *reinterpret_cast<volatile int*>(address) = 1;
  static_cast<Steps*>(context)->reachedEnd = true;
}

void protectedPageBody(void* context) {
  const long page = sysconf(_SC_PAGESIZE);
  // PROT_NONE gives the page an address but no access rights, so this body faults on a mapped page
  // where segfaultBody faults on an unmapped one.
  void* memory =
      mmap(nullptr, static_cast<std::size_t>(page), PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  static_cast<Steps*>(context)->out.eax = 1;  // got here
  *static_cast<volatile char*>(memory) = 1;
  static_cast<Steps*>(context)->reachedEnd = true;
}

void trapBody(void* context) {
  // __builtin_trap does not return, so without the run-time test the compiler could drop the next
  // line as dead code. A default Steps has leaf 0 and therefore traps.
  if (static_cast<Steps*>(context)->leaf == 0) __builtin_trap();  // SIGILL
  static_cast<Steps*>(context)->reachedEnd = true;
}

void raiseFpeBody(void* context) {
  // raise signals the calling thread and returns only after a handler has returned, so a handler
  // that jumps away skips the next line.
  raise(SIGFPE);
  static_cast<Steps*>(context)->reachedEnd = true;
}

TEST_F(GuardTest, BodyWithoutFaultRunsToItsEnd) {
  m.setCpuidAll(0x80000001, {1, 2, 3, 0x20000000});
  Steps steps{0x80000001};
  EXPECT_TRUE(platform::runGuarded(cpuidBody, &steps));
  EXPECT_TRUE(steps.reachedEnd);
  EXPECT_EQ(steps.out.edx, 0x20000000u);
}

TEST_F(GuardTest, EmulatedCpuidFaultIsCaught) {
  m.setCpuidFaultAll(0x80000005);
  Steps steps{0x80000005};
  steps.out = {7, 7, 7, 7};
  EXPECT_FALSE(platform::runGuarded(cpuidBody, &steps));
  EXPECT_FALSE(steps.reachedEnd);
  EXPECT_EQ(steps.out.eax, 7u);  // left at the faulting point
  // The guard is gone afterwards: the next guarded body is independent.
  Steps other{0x80000006};
  // Leaf 0x80000006 was given neither values nor a fault, so this also shows that an unset leaf
  // reads without faulting.
  EXPECT_TRUE(platform::runGuarded(cpuidBody, &other));
}

TEST_F(GuardTest, NoCpuidFaultsInsideTheGuard) {
  m.cpuidPresent = false;
  EXPECT_FALSE(platform::cpuidAvailable());
  Steps steps{0};
  EXPECT_FALSE(platform::runGuarded(cpuidBody, &steps));
}

struct FaultCase {
  const char* name;
  void (*body)(void*);
};

class RealFaultTest : public EmulatedTest, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(RealFaultTest, CaughtOnTheMainThread) {
  Steps steps;
  EXPECT_FALSE(platform::runGuarded(GetParam().body, &steps));
  EXPECT_FALSE(steps.reachedEnd);
}

// The second member of the pair reports the outcome: -1 if the probe never ran, 0 for a caught
// fault, 2 for a body that reached its end. A 1 would mean that runGuarded returned true although
// the body stopped early.
std::uint32_t EZR_WINAPI guardedProbe(void* argument) {
  auto* run = static_cast<std::pair<void (*)(void*), int>*>(argument);
  Steps steps;
  run->second = platform::runGuarded(run->first, &steps) ? 1 : 0;
  if (steps.reachedEnd) run->second = 2;
  return 0;
}

TEST_P(RealFaultTest, CaughtOnAProbeThread) {
  std::pair<void (*)(void*), int> run{GetParam().body, -1};
  platform::Handle thread = platform::createSuspendedThread(guardedProbe, &run);
  platform::resumeThread(thread);
  // This must be an ASSERT: after a timeout the thread could still be writing to run, which lives
  // on this stack.
  ASSERT_EQ(platform::waitForObject(thread, 10000), platform::kWaitObject0);
  EXPECT_EQ(run.second, 0);
  platform::closeHandle(thread);
}

INSTANTIATE_TEST_SUITE_P(Faults, RealFaultTest,
                         ::testing::Values(FaultCase{"segv", segfaultBody},
                                           FaultCase{"protectedPage", protectedPageBody},
                                           FaultCase{"illegalInstruction", trapBody},
                                           FaultCase{"floatingPoint", raiseFpeBody}),
                         [](const auto& info) { return std::string(info.param.name); });

void nestedBody(void* context) {
  auto& inner = *static_cast<bool*>(context);
  Steps steps;
  inner = platform::runGuarded(segfaultBody, &steps);
}

TEST_F(GuardTest, InnermostGuardCatches) {
  // Starts true, so the false checked below can only have been written by nestedBody after its own
  // guard returned.
  bool inner = true;
  EXPECT_TRUE(platform::runGuarded(nestedBody, &inner));
  EXPECT_FALSE(inner);
}

// The handler leaves by a jump, not by the kernel's return that would put the
// mask back: a fault signal left blocked would end the process at the next
// fault.
TEST_F(GuardTest, ACaughtFaultLeavesTheSignalMaskAsItWas) {
  // Read once before the loop, so a change left by one body is still noticed after the later ones.
  sigset_t before;
  ASSERT_EQ(pthread_sigmask(SIG_SETMASK, nullptr, &before), 0);
  for (void (*body)(void*) : {segfaultBody, trapBody, raiseFpeBody}) {
    Steps steps;
    EXPECT_FALSE(platform::runGuarded(body, &steps));
    sigset_t after;
    ASSERT_EQ(pthread_sigmask(SIG_SETMASK, nullptr, &after), 0);
    for (int signal : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGUSR1})
      EXPECT_EQ(sigismember(&after, signal), sigismember(&before, signal)) << signal;
  }
}

TEST_F(GuardTest, GuardsOnTwoThreadsAtOnce) {
  std::atomic<int> caught{0};
  std::atomic<bool> go{false};
  auto worker = [&] {
    while (!go) std::this_thread::yield();
    for (int i = 0; i < 200; ++i) {
      Steps steps;
      if (!platform::runGuarded(segfaultBody, &steps)) ++caught;
    }
  };
  std::thread a(worker), b(worker);
  // Both workers spin until this store, so that one does not finish its 200 faults before the
  // other has started.
  go = true;
  a.join();
  b.join();
  EXPECT_EQ(caught, 400);
}

std::uint32_t EZR_WINAPI pinnedCpuidProbe(void* argument) {
  auto* steps = static_cast<Steps*>(argument);
  steps->reachedEnd = platform::runGuarded(cpuidBody, steps);
  return 0;
}

TEST_F(GuardTest, AFaultOfOneProcessorOnly) {
  m.setProcessorCount(2);
  m.processors[1].cpuid.faulting.insert(0x80000001);
  Steps onMain{0x80000001};
  EXPECT_TRUE(platform::runGuarded(cpuidBody, &onMain));

  Steps onSecond{0x80000001};
  platform::Handle thread = platform::createSuspendedThread(pinnedCpuidProbe, &onSecond);
  // Done while the thread is still suspended, so the body starts on the second processor. The call
  // returns the previous mask, 0x3 for both processors.
  EXPECT_EQ(platform::setThreadAffinityMask(thread, 0x2), 0x3u);
  platform::resumeThread(thread);
  ASSERT_EQ(platform::waitForObject(thread, 10000), platform::kWaitObject0);
  EXPECT_FALSE(onSecond.reachedEnd);  // runGuarded returned false
  platform::closeHandle(thread);
}

using GuardDeathTest = GuardTest;

TEST_F(GuardDeathTest, UnguardedCpuidFaultAborts) {
  // In this style the child process runs the test again from its start, so the machine setup
  // before the death statement takes effect there too.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  m.setCpuidFaultAll(0x80000005);
  EXPECT_DEATH(platform::cpuid(0x80000005), "unhandled processor fault: CPUID leaf 0x80000005");
}

TEST_F(GuardDeathTest, UnguardedCpuidWithoutCpuidAborts) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  m.cpuidPresent = false;
  EXPECT_DEATH(platform::cpuid(0), "unhandled processor fault: CPUID leaf 0x00000000");
}

// Installed before the first guard of the process (a death test runs in a
// fresh one): it must still see the faults that no guard wants.
void handlerFromBefore(int) {
  const char text[] = "the handler from before\n";
  (void)!write(2, text, sizeof text - 1);
  _exit(42);
}

TEST_F(GuardDeathTest, AFaultOutsideEveryGuardGoesToTheHandlerFromBefore) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Exit code 1 is left for a guarded run that returned true, 42 for the second, unguarded fault
  // reaching the earlier handler.
  EXPECT_EXIT(
      {
        struct sigaction action {};
        action.sa_handler = handlerFromBefore;
        sigemptyset(&action.sa_mask);
        sigaction(SIGSEGV, &action, nullptr);
        Steps steps;
        if (platform::runGuarded(segfaultBody, &steps)) _exit(1);  // the guard caught it
        segfaultBody(&steps);
      },
      ::testing::ExitedWithCode(42), "the handler from before");
}

TEST_F(GuardDeathTest, RealFaultAfterAGuardStillEndsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  Steps steps;
  // Run first so that the guard's signal handling is already in place when the same access is
  // repeated unguarded. The empty pattern below accepts whatever the dying process prints.
  platform::runGuarded(segfaultBody, &steps);
  EXPECT_DEATH(segfaultBody(&steps), "");
}

}  // namespace
