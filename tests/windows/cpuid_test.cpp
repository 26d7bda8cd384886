// The CPUID functions on the real processor against the instruction itself.
#include "cpu/cpuid.h"

#include <cpuid.h>
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <cstring>

#include "cpu/processor_extras.h"
#include "platform/platform.h"

namespace {

struct Registers {
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
};

// The expected side of the comparisons executes CPUID through the compiler's header, so it shares
// no code with the functions under test. ECX is passed as 0 because some leaves select a subleaf
// by it.
Registers direct(std::uint32_t leaf) {
  Registers r;
  __cpuid_count(leaf, 0, r.eax, r.ebx, r.ecx, r.edx);
  return r;
}

// Some leaves differ between processors (the APIC id); keep the thread on one.
class PinnedCpuid : public ::testing::Test {
 protected:
  void SetUp() override {
    DWORD_PTR process = 0, system = 0;
    ASSERT_TRUE(GetProcessAffinityMask(GetCurrentProcess(), &process, &system));
    ASSERT_NE(process, 0u);
    // x & (~x + 1) keeps only the lowest set bit: 0b1100 gives 0b0100, one processor the process
    // may use. The call returns the old mask, or 0 on failure, so its result is both the check and
    // what TearDown restores.
    previous = SetThreadAffinityMask(GetCurrentThread(), process & (~process + 1));
    ASSERT_NE(previous, 0u);
  }
  void TearDown() override { SetThreadAffinityMask(GetCurrentThread(), previous); }

  DWORD_PTR previous = 0;
};

constexpr std::uint32_t kLeaves[] = {0,          1,          0x80000000, 0x80000001, 0x80000002,
                                     0x80000003, 0x80000004, 0x80000005, 0x80000006, 0x80000008};

TEST(CpuidAvailability, TheIdentificationFlagToggles) {
  // Every processor that runs this system has CPUID.
  EXPECT_TRUE(platform::cpuidAvailable());
}

TEST_F(PinnedCpuid, PlatformCpuidMatchesTheInstruction) {
  for (std::uint32_t leaf : kLeaves) {
    const platform::CpuidOutput got = platform::cpuid(leaf);
    const Registers want = direct(leaf);
    EXPECT_EQ(got.eax, want.eax) << std::hex << "leaf " << leaf;
    EXPECT_EQ(got.ebx, want.ebx) << std::hex << "leaf " << leaf;
    EXPECT_EQ(got.ecx, want.ecx) << std::hex << "leaf " << leaf;
    EXPECT_EQ(got.edx, want.edx) << std::hex << "leaf " << leaf;
  }
}

TEST_F(PinnedCpuid, QueryCpuidMatchesTheInstruction) {
  for (std::uint32_t leaf : kLeaves) {
    const CpuidRegisters got = queryCpuid(leaf);
    const Registers want = direct(leaf);
    EXPECT_EQ(got.eax, want.eax) << std::hex << "leaf " << leaf;
    EXPECT_EQ(got.ebx, want.ebx) << std::hex << "leaf " << leaf;
    EXPECT_EQ(got.ecx, want.ecx) << std::hex << "leaf " << leaf;
    EXPECT_EQ(got.edx, want.edx) << std::hex << "leaf " << leaf;
  }
}

TEST_F(PinnedCpuid, BrandStringIsTheThreeLeavesInOrder) {
  char want[49] = {};
  for (std::uint32_t i = 0; i < 3; ++i) {
    const Registers r = direct(0x80000002 + i);
    const unsigned words[4] = {r.eax, r.ebx, r.ecx, r.edx};
    // Each leaf gives 16 characters in the order EAX, EBX, ECX, EDX, so the leaves land at offsets
    // 0, 16 and 32. The 49th byte stays zero.
    std::memcpy(want + 16 * i, words, 16);
  }
  char buffer[64];
  // The fill proves that the terminator at 48 was written and that byte 49 was not.
  std::memset(buffer, 'x', sizeof buffer);
  readBrandString(buffer);
  EXPECT_EQ(std::memcmp(buffer, want, 48), 0);
  EXPECT_EQ(buffer[48], '\0');
  EXPECT_EQ(buffer[49], 'x') << "written past the terminator";
}

TEST_F(PinnedCpuid, CacheSizesFromTheExtendedLeaves) {
  const Registers l1 = direct(0x80000005);
  const Registers l2 = direct(0x80000006);
  std::uint32_t l1Kb = 0xDEAD;
  std::uint32_t l2Kb = 0xBEEF;
  readCacheSizes(l1Kb, l2Kb);
  // The top bytes hold the L1 instruction and data sizes in KB: 0x40 in each gives 64 + 64 = 128.
  // L2 is the upper half of ECX, so 0x0200 there means 512.
  EXPECT_EQ(l1Kb, (l1.edx >> 24) + (l1.ecx >> 24));
  EXPECT_EQ(l2Kb, l2.ecx >> 16);
}

TEST_F(PinnedCpuid, LongModeIsBit29OfTheExtendedFeatures) {
  const Registers r = direct(0x80000001);
  EXPECT_EQ(hasLongMode(), static_cast<int>((r.edx >> 29) & 1));
#if defined(__x86_64__)
  EXPECT_EQ(hasLongMode(), 1) << "a 64-bit program runs in long mode";
#endif
}

}  // namespace
