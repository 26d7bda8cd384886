// The brand line's text as start-up makes it, on the emulated machine.
#include "app/brand_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "platform/emulated/profile.h"
#include "tests/support/fresh_machine.h"

namespace {

// Runs start-up's brand reader on an emulated profile and checks both what it returns and what it
// prints. A case picks the profile, may then overwrite the three brand leaves or make one more
// leaf fault, and only after that is the text read. The expected text ends in two spaces even
// where nothing could be read, and those cases also expect the error line.
struct BrandCase {
  const char* name;
  const char* profile;
  std::uint32_t faultingLeaf;  // 0: none besides the profile's own
  const char* brand;           // 48 bytes of brand leaves, or null: the profile's
  std::string text;
  const char* output;
};

void PrintTo(const BrandCase& c, std::ostream* out) { *out << c.name; }

class BrandText : public test_support::FreshMachineTest<::testing::TestWithParam<BrandCase>> {};

TEST_P(BrandText, IsTheBrandStringAndTwoSpaces) {
  const BrandCase& c = GetParam();
  std::string error;
  ASSERT_TRUE(emulated::loadProfile(c.profile, m, &error)) << error;
  if (c.brand != nullptr) {
    // Leaf 0x80000002 + n takes bytes 16n to 16n + 15, so the last leaf, 0x80000004, gets bytes 32
    // to 47.
    for (std::uint32_t leaf = 0; leaf < 3; ++leaf) {
      std::uint32_t regs[4];
      std::memcpy(regs, c.brand + 16 * leaf, sizeof regs);
      m.setCpuidAll(0x80000002 + leaf, {regs[0], regs[1], regs[2], regs[3]});
    }
  }
  // Added on every processor, so the outcome does not depend on which one the read runs on.
  if (c.faultingLeaf != 0) {
    for (auto& processor : m.processors) processor.cpuid.faulting.insert(c.faultingLeaf);
  }

  EXPECT_EQ(readBrandText(), c.text);
  EXPECT_EQ(m.capturedOut, c.output);
}

// 48 characters and a terminator; only the 48 go into the leaves, which then hold no zero byte.
constexpr char kFullLength[49] = "EZR Tarvo 64 Mobile 3400+ with all 48 characters";

INSTANTIATE_TEST_SUITE_P(
    Cases, BrandText,
    ::testing::Values(
        BrandCase{"AsTheProfileSays", "tarvo-mobile-rev6", 0, nullptr,
                  "EZR Tarvo 64 Mobile 3400+  ", ""},
        BrandCase{"FullLength", "tarvo-mobile-rev6", 0, kFullLength,
                  std::string(kFullLength) + "  ", ""},
        // Nothing read: the buffer was empty, so only the two spaces.
        BrandCase{"BrandLeavesFault", "tarvo-brand-faults", 0, nullptr, "  ", "Error\n"},
        BrandCase{"FirstLeafFaults", "tarvo-mobile-rev6", 0x80000002, nullptr, "  ", "Error\n"},
        BrandCase{"LastLeafFaults", "tarvo-mobile-rev6", 0x80000004, nullptr, "  ", "Error\n"},
        BrandCase{"NoCpuid", "no-cpuid", 0, nullptr, "  ", "Error\n"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
