/*
 * Checks the brand string, cache size and long mode queries against CPUID leaves planted in the
 * emulated machine. Each test fills the leaves it needs, optionally makes one of them fault, calls
 * the function and then inspects both the result and the captured output. Output buffers and
 * variables start with recognisable values, so that a value left untouched can be told from one
 * that was written. The reactions to a fault differ: the brand string reports an error, while the
 * other two stay silent.
 */
#include "cpu/processor_extras.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>

#include "platform/emulated/machine.h"
#include "tests/support/fresh_machine.h"

namespace {

class ProcessorExtrasTest : public test_support::FreshMachineTest<> {
 protected:
  // Marks the leaf on every emulated processor, so the outcome does not depend on which one
  // executes the query.
  static void fault(std::uint32_t leaf) {
    for (auto& processor : emulated::machine().processors) processor.cpuid.faulting.insert(leaf);
  }
};

// The three brand leaves from 48 bytes, four per register, low byte first.
void putBrand(const char (&bytes)[49]) {
  // Leaf 0 takes bytes 0-15, leaf 1 bytes 16-31 and leaf 2 bytes 32-47, in the order eax, ebx,
  // ecx, edx. The 49th byte, the literal's own terminator, is never planted, so readBrandString
  // has to supply one.
  for (std::uint32_t leaf = 0; leaf < 3; ++leaf) {
    std::uint32_t regs[4];
    std::memcpy(regs, bytes + 16 * leaf, 16);
    emulated::machine().setCpuidAll(0x80000002 + leaf, {regs[0], regs[1], regs[2], regs[3]});
  }
}

TEST_F(ProcessorExtrasTest, BrandStringOfFullLengthIsTerminated) {
  const char brand[49] = "EZR Tarvo 64 Mobile 3400+ with all 48 characters";
  // Guards the test data: with a shorter text the planted zeros would end the string and hide a
  // missing terminator.
  ASSERT_EQ(std::strlen(brand), 48u);
  putBrand(brand);
  // Larger than the 49 bytes needed, so that a write beyond the terminator shows up in the filler.
  char buffer[64];
  std::memset(buffer, 'x', sizeof buffer);

  readBrandString(buffer);

  EXPECT_EQ(std::string(buffer), brand);
  EXPECT_EQ(buffer[49], 'x') << "nothing written past the terminator";
  EXPECT_EQ(emulated::machine().capturedOut, "");
}

TEST_F(ProcessorExtrasTest, BrandStringWithInnerZerosIsCopiedWhole) {
  char brand[49] = {};
  std::memcpy(brand, "EZR", 3);  // bytes 3-7 stay zero
  std::memcpy(brand + 8, "Tarvo 64", 8);
  std::memcpy(brand + 40, "Mobile!!", 8);
  putBrand(brand);
  char buffer[49];
  std::memset(buffer, 'x', sizeof buffer);

  readBrandString(buffer);

  // A string comparison stops at byte 3, so the memcmp after it is what proves that the bytes
  // behind the zeros arrived too.
  EXPECT_STREQ(buffer, "EZR");
  EXPECT_EQ(std::memcmp(buffer, brand, 48), 0);
  // The terminator belongs at the fixed position 48, not after the first zero.
  EXPECT_EQ(buffer[48], '\0');
}

class BrandFault : public ProcessorExtrasTest,
                   public ::testing::WithParamInterface<std::uint32_t> {};

TEST_P(BrandFault, PrintsErrorAndLeavesTheBufferAlone) {
  const char brand[49] = "EZR Tarvo 64 Mobile 3400+";
  putBrand(brand);
  fault(GetParam());
  char buffer[49];
  std::memset(buffer, 'x', sizeof buffer);
  // Only the first ten bytes change; the filler behind them lets the comparison cover all 49
  // bytes.
  std::strcpy(buffer, "unchanged");
  char before[49];
  std::memcpy(before, buffer, sizeof buffer);

  readBrandString(buffer);

  // When the third leaf faults, the first two were readable, yet none of their bytes may show in
  // the buffer.
  EXPECT_EQ(std::memcmp(buffer, before, sizeof buffer), 0);
  EXPECT_EQ(emulated::machine().capturedOut, "Error\n");
}

INSTANTIATE_TEST_SUITE_P(Leaves, BrandFault, ::testing::Values(0x80000002, 0x80000003, 0x80000004));

struct CacheCase {
  const char* name;
  // The L1 sizes are the top bytes of ecx and edx, the L2 size is the upper half of ecx: 0x40 +
  // 0x40 gives 128, and 0x0200 gives 512.
  std::uint32_t l1Ecx, l1Edx, l2Ecx;
  std::uint32_t faultingLeaf;  // 0: none
  std::uint32_t l1Kb, l2Kb;    // expected; 7777 and 9999 are the values before the call
};

void PrintTo(const CacheCase& c, std::ostream* os) { *os << c.name; }

class CacheSizes : public ProcessorExtrasTest, public ::testing::WithParamInterface<CacheCase> {};

TEST_P(CacheSizes, SumTheL1HalvesAndTakeTheL2Field) {
  const CacheCase& c = GetParam();
  emulated::machine().setCpuidAll(0x80000005, {0, 0, c.l1Ecx, c.l1Edx});
  emulated::machine().setCpuidAll(0x80000006, {0, 0, c.l2Ecx, 0});
  if (c.faultingLeaf != 0) fault(c.faultingLeaf);
  std::uint32_t l1Kb = 7777;
  std::uint32_t l2Kb = 9999;

  readCacheSizes(l1Kb, l2Kb);

  EXPECT_EQ(l1Kb, c.l1Kb);
  EXPECT_EQ(l2Kb, c.l2Kb);
  // A fault prints nothing here, unlike in readBrandString.
  EXPECT_EQ(emulated::machine().capturedOut, "");
}

// LargestFields shows that the sum must not be kept in a byte: 255 + 255 is 510. A fault in the L1
// leaf also leaves the L2 value alone, although its own leaf is readable.
INSTANTIATE_TEST_SUITE_P(
    Cases, CacheSizes,
    ::testing::Values(
        CacheCase{"Halves64And64", 0x40020140, 0x40020140, 0x02004140, 0, 128, 512},
        CacheCase{"DataAndCodeDiffer", 0x10FFFFFF, 0x20000000, 0x0100FFFF, 0, 48, 256},
        CacheCase{"L2LowBitsIgnored", 0x40000000, 0x40000000, 0x0200FFFF, 0, 128, 512},
        CacheCase{"LargestFields", 0xFF000000, 0xFF000000, 0xFFFF0000, 0, 510, 65535},
        CacheCase{"FaultInL1LeafSetsNothing", 0x40000000, 0x40000000, 0x02000000, 0x80000005, 7777,
                  9999},
        CacheCase{"FaultInL2LeafSetsL1Only", 0x40000000, 0x40000000, 0x02000000, 0x80000006, 128,
                  9999}),
    [](const auto& info) { return std::string(info.param.name); });

struct LongModeCase {
  const char* name;
  std::uint32_t edx;
  bool faults;
  int expected;
};

void PrintTo(const LongModeCase& c, std::ostream* os) { *os << c.name; }

class LongMode : public ProcessorExtrasTest, public ::testing::WithParamInterface<LongModeCase> {};

TEST_P(LongMode, IsBit29OfTheExtendedFeatures) {
  const LongModeCase& c = GetParam();
  // Register ecx is all ones, so taking bit 29 from it instead of edx would fail the Clear case.
  emulated::machine().setCpuidAll(0x80000001, {0x00000F48, 0, 0xFFFFFFFF, c.edx});
  if (c.faults) fault(0x80000001);
  EXPECT_EQ(hasLongMode(), c.expected);
  EXPECT_EQ(emulated::machine().capturedOut, "");
}

// 0xDFFFFFFF has every bit set except 29. The Fault case plants all ones, so its 0 can only come
// from the fault.
INSTANTIATE_TEST_SUITE_P(Cases, LongMode,
                         ::testing::Values(LongModeCase{"Set", 0x20000000, false, 1},
                                           LongModeCase{"SetAmongOthers", 0xFFFFFFFF, false, 1},
                                           LongModeCase{"Clear", 0xDFFFFFFF, false, 0},
                                           LongModeCase{"Fault", 0xFFFFFFFF, true, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
