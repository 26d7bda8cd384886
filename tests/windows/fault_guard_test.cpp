// The fault guard on the real system: real processor faults inside the body
// are caught, the body is left at the fault, and the process goes on.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <thread>

#include "platform/platform.h"

namespace {

// What the last exception seen on this thread was, recorded by a vectored
// handler that runs before the guard's and passes everything on.
thread_local DWORD lastExceptionCode = 0;

LONG CALLBACK observe(EXCEPTION_POINTERS* info) {
  lastExceptionCode = info->ExceptionRecord->ExceptionCode;
  return EXCEPTION_CONTINUE_SEARCH;
}

void nothing(void*) {}

void installObserver() {
  static const bool installed = [] {
    // The guard installs its handler on first use; ours must come before it.
    platform::runGuarded(nothing, nullptr);
    return AddVectoredExceptionHandler(1, observe) != nullptr;
  }();
  ASSERT_TRUE(installed);
}

// Volatile so that the compiler keeps the stores on their side of the fault.
struct Progress {
  volatile bool started = false;
  volatile bool finished = false;
};

// The compiler must not see that the address is null, or it might replace
// the store with a trap of its own.
volatile std::uintptr_t nullAddress = 0;
volatile int zero = 0;
volatile int dividend = 12345;
volatile int sink = 0;

void writeThroughNull(void* context) {
  auto* progress = static_cast<Progress*>(context);
  progress->started = true;
  *reinterpret_cast<volatile int*>(nullAddress) = 1;
  progress->finished = true;
}

void illegalInstruction(void* context) {
  auto* progress = static_cast<Progress*>(context);
  progress->started = true;
  asm volatile("ud2");
  progress->finished = true;
}

void divideByZero(void* context) {
  auto* progress = static_cast<Progress*>(context);
  progress->started = true;
  sink = dividend / zero;
  progress->finished = true;
}

void raiseError(void* context) {
  auto* progress = static_cast<Progress*>(context);
  progress->started = true;
  RaiseException(0xE0000001, 0, 0, nullptr);
  progress->finished = true;
}

void runToEnd(void* context) {
  auto* progress = static_cast<Progress*>(context);
  progress->started = true;
  progress->finished = true;
}

// Debug output travels as an informational exception on some systems; it is
// not a fault and must not end the body.
void debugOutput(void* context) {
  auto* progress = static_cast<Progress*>(context);
  progress->started = true;
  OutputDebugStringA("fault guard test\n");
  progress->finished = true;
}

struct FaultCase {
  const char* name;
  void (*body)(void*);
  DWORD expectedCode;
};

const FaultCase kFaults[] = {
    {"null write", writeThroughNull, EXCEPTION_ACCESS_VIOLATION},
    {"illegal instruction", illegalInstruction, EXCEPTION_ILLEGAL_INSTRUCTION},
    {"integer divide by zero", divideByZero, EXCEPTION_INT_DIVIDE_BY_ZERO},
    {"raised error", raiseError, 0xE0000001},
};

class FaultGuard : public ::testing::TestWithParam<FaultCase> {
 protected:
  void SetUp() override { installObserver(); }
};

TEST_P(FaultGuard, CatchesTheFaultAndLeavesTheBodyThere) {
  const FaultCase& c = GetParam();
  Progress progress;
  lastExceptionCode = 0;
  const bool result = platform::runGuarded(c.body, &progress);
  // Taken at once: a failure report may itself raise debug output.
  const DWORD code = lastExceptionCode;
  EXPECT_FALSE(result);
  EXPECT_TRUE(progress.started);
  EXPECT_FALSE(progress.finished);
  EXPECT_EQ(code, c.expectedCode);
}

TEST_P(FaultGuard, CatchesOnAnotherThreadToo) {
  const FaultCase& c = GetParam();
  Progress progress;
  bool result = true;
  DWORD code = 0;
  std::thread worker([&] {
    result = platform::runGuarded(c.body, &progress);
    code = lastExceptionCode;
  });
  worker.join();
  EXPECT_FALSE(result);
  EXPECT_TRUE(progress.started);
  EXPECT_FALSE(progress.finished);
  EXPECT_EQ(code, c.expectedCode);
}

TEST_P(FaultGuard, KeepsWorkingAfterManyFaults) {
  const FaultCase& c = GetParam();
  // A guard that leaked stack or left state behind would fail here.
  for (int i = 0; i < 200; ++i) {
    Progress progress;
    ASSERT_FALSE(platform::runGuarded(c.body, &progress)) << "round " << i;
  }
  Progress clean;
  EXPECT_TRUE(platform::runGuarded(runToEnd, &clean));
  EXPECT_TRUE(clean.finished);
}

INSTANTIATE_TEST_SUITE_P(Faults, FaultGuard, ::testing::ValuesIn(kFaults),
                         [](const ::testing::TestParamInfo<FaultCase>& info) {
                           std::string name = info.param.name;
                           for (char& ch : name) {
                             if (ch == ' ') ch = '_';
                           }
                           return name;
                         });

TEST(FaultGuardBody, RunsToItsEndWithoutAFault) {
  Progress progress;
  EXPECT_TRUE(platform::runGuarded(runToEnd, &progress));
  EXPECT_TRUE(progress.finished);
}

TEST(FaultGuardBody, DebugOutputIsNotAFault) {
  Progress progress;
  EXPECT_TRUE(platform::runGuarded(debugOutput, &progress));
  EXPECT_TRUE(progress.finished);
}

struct Nested {
  bool innerResult = true;
  bool afterInner = false;
};

void faultInsideInnerGuard(void* context) {
  auto* nested = static_cast<Nested*>(context);
  Progress inner;
  nested->innerResult = platform::runGuarded(writeThroughNull, &inner);
  nested->afterInner = true;
}

TEST(FaultGuardBody, InnerGuardCatchesAndOuterBodyGoesOn) {
  Nested nested;
  EXPECT_TRUE(platform::runGuarded(faultInsideInnerGuard, &nested));
  EXPECT_FALSE(nested.innerResult);
  EXPECT_TRUE(nested.afterInner);

  // And the outer guard is active again once the inner one has ended.
  Progress progress;
  EXPECT_FALSE(platform::runGuarded(writeThroughNull, &progress));
}

TEST(FaultGuardBody, KeepsTheThreadsLastError) {
  SetLastError(1234);
  Progress progress;
  EXPECT_TRUE(platform::runGuarded(runToEnd, &progress));
  EXPECT_EQ(GetLastError(), 1234u);
}

}  // namespace
