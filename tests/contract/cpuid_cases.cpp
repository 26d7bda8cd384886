// The CPUID instruction and the fault guard around it.
#include "tests/contract/backend.h"

namespace {

struct Steps {
  bool reachedEnd = false;
  bool innerResult = true;
  platform::CpuidOutput out{};
};

void cpuidBody(void* context) {
  auto& steps = *static_cast<Steps*>(context);
  steps.out = platform::cpuid(0);
  steps.reachedEnd = true;
}

// A real invalid access, hidden from the compiler and the sanitizers: not a
// null pointer, but an address that is never mapped.
void faultingBody(void* context) {
  volatile std::uintptr_t address = 8;
  *reinterpret_cast<volatile int*>(address) = 1;
  static_cast<Steps*>(context)->reachedEnd = true;
}

void nestingBody(void* context) {
  auto& steps = *static_cast<Steps*>(context);
  Steps inner;
  steps.innerResult = platform::runGuarded(faultingBody, &inner);
  steps.reachedEnd = !inner.reachedEnd;
}

using CpuidContract = ContractTest;

TEST_F(CpuidContract, IsAvailableAndAnswersLeafZero) {
  contract::giveLeafZero();
  ASSERT_TRUE(platform::cpuidAvailable());
  const platform::CpuidOutput leaf0 = platform::cpuid(0);
  EXPECT_GE(leaf0.eax, 1u) << "the highest standard leaf";
  EXPECT_NE(leaf0.ebx | leaf0.ecx | leaf0.edx, 0u) << "a vendor string";
}

TEST_F(CpuidContract, AGuardRunsItsBodyToTheEnd) {
  contract::giveLeafZero();
  Steps steps;
  EXPECT_TRUE(platform::runGuarded(cpuidBody, &steps));
  EXPECT_TRUE(steps.reachedEnd);
  EXPECT_GE(steps.out.eax, 1u);
  EXPECT_TRUE(platform::runGuarded(nullptr, nullptr)) << "no body: nothing to fault";
}

TEST_F(CpuidContract, AGuardCatchesAFaultAndLeavesTheBodyThere) {
  Steps steps;
  EXPECT_FALSE(platform::runGuarded(faultingBody, &steps));
  EXPECT_FALSE(steps.reachedEnd);
  // And the guard can be used again afterwards.
  Steps again;
  EXPECT_FALSE(platform::runGuarded(faultingBody, &again));
  EXPECT_FALSE(again.reachedEnd);
}

TEST_F(CpuidContract, TheInnermostGuardCatches) {
  Steps steps;
  EXPECT_TRUE(platform::runGuarded(nestingBody, &steps));
  EXPECT_FALSE(steps.innerResult);
  EXPECT_TRUE(steps.reachedEnd) << "the outer body goes on after the inner guard caught";
}

}  // namespace
