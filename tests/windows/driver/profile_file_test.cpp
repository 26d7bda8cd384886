// The register lines of a machine profile, as the test driver's setup reads
// them: the values a profile names must reach the driver unchanged, and a
// line it cannot read must stop the setup rather than leave a value out.
#include "emulator/driver/profile_file.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(DriverProfile, ReadsRegisterLinesAndSkipsEverythingElse) {
  const std::string text =
      "# a comment\n"
      "cpuid 0x00000000 0x00000001 0x68747541 0x525A4563 0x69746E65\n"
      "msr 0xC0010042 0x00000006000E0E0E   # trailing comment\n"
      "\n"
      "  msr 3221291038 98\n"
      "pci 0 24 2 0x94 0x00000003\n"
      "pci 0 24 0 136 4294967295\r\n"
      "driver absent\n";
  DriverProfile profile;
  ASSERT_EQ(parseDriverProfile(text, profile), "");
  ASSERT_EQ(profile.msrs.size(), 2u);
  EXPECT_EQ(profile.msrs[0].index, 0xC0010042u);
  EXPECT_EQ(profile.msrs[0].value, 0x00000006000E0E0Eull);
  EXPECT_EQ(profile.msrs[1].index, 0xC001001Eu);
  EXPECT_EQ(profile.msrs[1].value, 98u);
  ASSERT_EQ(profile.pci.size(), 2u);
  EXPECT_EQ(profile.pci[0].device, 24);
  EXPECT_EQ(profile.pci[0].function, 2);
  EXPECT_EQ(profile.pci[0].offset, 0x94);
  EXPECT_EQ(profile.pci[0].value, 3u);
  EXPECT_EQ(profile.pci[1].offset, 0x88);
  EXPECT_EQ(profile.pci[1].value, 0xFFFFFFFFu);
}

TEST(DriverProfile, RefusesLinesItCannotRead) {
  const struct {
    const char* text;
    const char* error;
  } cases[] = {
      {"msr 0xC0010042\n", "line 1: msr wants 2 numbers"},
      {"msr 0xC0010042 1 2\n", "line 1: msr wants 2 numbers"},
      {"\npci 0 24 2 0x94\n", "line 2: pci wants 5 numbers"},
      {"msr 0x1C0010042 1\n", "line 1: bad number '0x1C0010042'"},  // index over 32 bits
      {"pci 0 256 2 0x94 1\n", "line 1: bad number '256'"},         // device over 8 bits
      {"pci 0 24 2 0x94 0x100000000\n", "line 1: bad number '0x100000000'"},
      {"msr -1 0\n", "line 1: bad number '-1'"},
      {"msr 0xC0010042 12abc\n", "line 1: bad number '12abc'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    DriverProfile profile;
    EXPECT_EQ(parseDriverProfile(c.text, profile), c.error);
  }
}

TEST(DriverProfile, NamesTheValuesTheDriverLooksUp) {
  EXPECT_EQ(msrValueName(0xC0010042), "msr-c0010042");
  EXPECT_EQ(msrValueName(0x10), "msr-10");
  EXPECT_EQ(pciValueName(0, 24, 2, 0x94), "pci-0-24-2-94");
  EXPECT_EQ(pciValueName(0, 31, 0, 0x08), "pci-0-31-0-8");
}

}  // namespace
