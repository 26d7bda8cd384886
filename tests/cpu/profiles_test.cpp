// Every shipped machine profile, identified as the applet would.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "cpu/processor_extras.h"
#include "cpu/processor_info.h"
#include "hw/tools_driver.h"
#include "platform/emulated/machine.h"
#include "platform/emulated/profile.h"
#include "tests/cpu/cpu_fixture.h"

namespace {

// The value none is what classOf returns when the processor has set none of its three class flags,
// as the rows other-vendor and no-cpuid expect.
enum class Class { none, desktop, smallFormFactor, mobile };

// One row holds the name of a profile and the results that identifying it must give. The rows are
// filled by position, so a field added or moved here has to be added or moved in each row too.
struct ProfileCase {
  const char* name;
  bool driverOpen;
  bool family0F;
  Class expectedClass;
  // The tables are held as pointers and compared by address, so a row passes when the very same
  // table was chosen, not one with equal contents. A null means that no table was chosen.
  VoltageTable volts;
  MultiplierTable multipliers;
  std::uint8_t subtractTenthVolt;
  // A half step stays visible in this figure: 2500 stands for a multiplier of 12.5 and 1500 for
  // 7.5. The desktop rows expect 0 although they do name a multiplier table.
  int coreMhz;          // multiplier of the current code times 200
  const char* voltage;  // "%1.2f" of the current voltage
  int longMode;
  const char* brand;  // "" where the brand leaves fault
  std::uint32_t l1Kb, l2Kb;
  std::size_t processors;
};

// GoogleTest finds this overload by argument lookup and prints the profile's name when a case
// fails, instead of a dump of the struct's bytes.
void PrintTo(const ProfileCase& c, std::ostream* os) { *os << c.name; }

// The list is built on the first call and then shared by the parameterised suite and by the check
// that compares it with the profile files. A new profile therefore needs a row here, or that check
// fails.
const std::vector<ProfileCase>& profileCases() {
  static const std::vector<ProfileCase> cases = {
      {"tarvo-mobile-rev6", true, true, Class::mobile, volts0FRevision5.data(),
       multipliers0FHalfSteps.data(), 0, 2200, "1.35", 1, "EZR Tarvo 64 Mobile 3400+", 128, 1024,
       1},
      {"tarvo-sff-rev6", true, true, Class::smallFormFactor, volts0FRevision5.data(),
       multipliers0FHalfSteps.data(), 0, 2000, "1.30", 1, "EZR Tarvo 64 Compact 3200+", 128, 512,
       1},
      {"tarvo-mobile-rev5", true, true, Class::mobile, volts0FRevision5.data(),
       multipliers0FWholeSteps.data(), 0, 1800, "1.25", 1, "EZR Tarvo 64 Mobile 3000+", 128, 512,
       1},
      {"tarvo-sff-rev5", true, true, Class::smallFormFactor, volts0FRevision5.data(),
       multipliers0FWholeSteps.data(), 0, 1800, "1.20", 1, "EZR Tarvo 64 Compact 2800+", 128, 256,
       1},
      {"tarvo-mobile-rev4", true, true, Class::mobile, volts0FMobile.data(),
       multipliers0FWholeSteps.data(), 1, 2000, "1.25", 1, "EZR Tarvo 64 Mobile 3200+", 128, 1024,
       1},
      {"tarvo-sff-rev4", true, true, Class::smallFormFactor, volts0FSff.data(),
       multipliers0FWholeSteps.data(), 0, 1800, "1.30", 1, "EZR Tarvo 64 Compact 3000+", 128, 512,
       1},
      {"tarvo-desktop", true, true, Class::desktop, nullptr, multipliers0FHalfSteps.data(), 0, 0,
       "0.00", 1, "EZR Tarvo 64 Tower 3800+", 128, 512, 1},
      {"tarvo-z2", true, true, Class::mobile, volts0FRevision5.data(),
       multipliers0FHalfSteps.data(), 0, 2400, "1.30", 1, "EZR Tarvo 64 Z2 Dual Core Mobile 4800+",
       128, 1024, 2},
      // The brand leaves fault: the brand read leaves the buffer as it was.
      {"tarvo-brand-faults", true, true, Class::mobile, volts0FRevision5.data(),
       multipliers0FHalfSteps.data(), 0, 2200, "1.35", 1, "", 128, 1024, 1},
      {"tarvo-nolongmode", true, true, Class::mobile, volts0FMobile.data(),
       multipliers0FWholeSteps.data(), 0, 1600, "1.40", 0, "EZR Tarvo 32 Mobile 2600+", 128, 256,
       1},
      {"later-family", true, false, Class::mobile, voltsOtherMobile.data(),
       multipliersDefault.data(), 0, 2400, "1.50", 1, "EZR Tarvo Next Mobile 4400+", 128, 512, 1},
      {"other-family-mobile", true, false, Class::mobile, voltsOtherMobile.data(),
       multipliersDefault.data(), 1, 1500, "1.00", 0, "EZR Sixer Mobile 1800", 64, 256, 1},
      {"other-family-sff", true, false, Class::smallFormFactor, voltsOtherSff.data(),
       multipliersDefault.data(), 0, 2500, "1.55", 0, "EZR Sixer Compact 1600", 64, 256, 1},
      {"other-family-desktop", true, false, Class::desktop, nullptr, multipliersDefault.data(), 0,
       0, "0.00", 0, "EZR Sixer Tower 1400", 64, 256, 1},
      // Refused at the vendor test: nothing chosen, so nothing to look up.
      {"other-vendor", true, false, Class::none, nullptr, nullptr, 0, 0, "0.00", 1,
       "Some Other 64 Mobile 3400+", 128, 512, 1},
      {"no-cpuid", true, false, Class::none, nullptr, nullptr, 0, 0, "0.00", 0, "", 0, 0, 1},
      // Every register read fails and reads as 0: revision level 0, equal codes.
      {"tarvo-nodriver", false, true, Class::smallFormFactor, volts0FSff.data(),
       multipliers0FWholeSteps.data(), 0, 800, "1.55", 1, "EZR Tarvo 64 Mobile 3400+", 128, 1024,
       1},
  };
  return cases;
}

// The flags are tested in a fixed order, but the order does not matter while at most one is set.
// If two were set, the expectation would fail the test and the function would still return the
// first match.
Class classOf(const ProcessorInfo& info) {
  EXPECT_LE(info.desktop + info.smallFormFactor + info.mobile, 1);
  if (info.mobile) return Class::mobile;
  if (info.smallFormFactor) return Class::smallFormFactor;
  if (info.desktop) return Class::desktop;
  return Class::none;
}

class ShippedProfile : public cpu_test::FreshMachine<::testing::TestWithParam<ProfileCase>> {};

TEST_P(ShippedProfile, IdentifiesAsItsDescriptionSays) {
  const ProfileCase& c = GetParam();
  std::string error;
  // The profile has to be in the machine before the driver and the processor info are built below.
  // A profile that does not load ends the case here, so the later checks do not report a machine
  // that was never described.
  ASSERT_TRUE(emulated::loadProfileFile(emulated::profilePath(c.name), emulated::machine(), &error))
      << error;
  EXPECT_EQ(emulated::machine().processors.size(), c.processors);

  ToolsDriver driver;
  EXPECT_EQ(driver.isOpen, c.driverOpen ? 1 : 0);
  // The info receives a pointer to the driver, so the driver is declared first and is destroyed
  // last.
  ProcessorInfo info(&driver);
  EXPECT_EQ(info.isFamily0F(), c.family0F);
  EXPECT_EQ(classOf(info), c.expectedClass);
  // The two lookups take no argument and are read after the info has been built, so the order of
  // these lines matters.
  EXPECT_EQ(currentVoltageTable(), c.volts);
  EXPECT_EQ(currentMultiplierTable(), c.multipliers);
  // Widening to int makes a failure print a number; an eight-bit value would be printed as a
  // character.
  EXPECT_EQ(int{info.subtractTenthVolt}, int{c.subtractTenthVolt});

  // The cast cuts off any fraction of the product, so a multiplier of 11 gives 2200 and one of
  // 12.5 gives 2500.
  EXPECT_EQ(static_cast<int>(info.multiplierForFid(info.currentFidCode()) * 200), c.coreMhz);
  char voltage[16];
  std::snprintf(voltage, sizeof voltage, "%1.2f", info.voltsForVid(info.currentVidCode()));
  EXPECT_STREQ(voltage, c.voltage);

  EXPECT_EQ(hasLongMode(), c.longMode);
  // The buffer starts as an empty string because a faulting brand read does not touch it, and the
  // comparison then sees "". The 49 bytes are the 48 that the three brand leaves give, plus a
  // terminator.
  char brand[49] = "";
  readBrandString(brand);
  EXPECT_STREQ(brand, c.brand);
  std::uint32_t l1Kb = 0;
  std::uint32_t l2Kb = 0;
  readCacheSizes(l1Kb, l2Kb);
  EXPECT_EQ(l1Kb, c.l1Kb);
  EXPECT_EQ(l2Kb, c.l2Kb);
}

INSTANTIATE_TEST_SUITE_P(Profiles, ShippedProfile, ::testing::ValuesIn(profileCases()),
                         [](const auto& info) {
                           // GoogleTest allows letters, digits and underscores in a parameter
                           // name, so the hyphens are replaced: tarvo-mobile-rev6 runs as
                           // tarvo_mobile_rev6.
                           std::string name = info.param.name;
                           for (char& ch : name) {
                             if (ch == '-') ch = '_';
                           }
                           return name;
                         });

TEST(ShippedProfiles, EveryFileHasItsCaseAndADescription) {
  const std::vector<std::string> files = emulated::listProfiles();
  std::vector<std::string> cased;
  for (const ProfileCase& c : profileCases()) cased.push_back(c.name);
  // The vectors are compared element by element, so the cases are sorted to match the order in
  // which the files are expected to be listed. A file without a row, a row without a file and a
  // row entered twice all make them differ.
  std::sort(cased.begin(), cased.end());
  EXPECT_EQ(files, cased);
  for (const std::string& name : files) EXPECT_NE(emulated::profileDescription(name), "") << name;
}

}  // namespace
