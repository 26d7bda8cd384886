// The register values of a machine profile as the test driver's setup reads
// them (the emulated machine's reader, built for Windows): the values a
// profile names must reach the driver unchanged, and a profile the
// simulator refuses must stop the setup with the same message rather than
// leave a value out.
#include <gtest/gtest.h>

#include <string>

#include "machine_profile/profile_reader.h"
#include "standins/driver/driver_parameters.h"

namespace {

TEST(DriverProfile, ReadsTheRegisterValues) {
  const std::string text =
      "# a comment\r\n"
      "cpuid 0x00000000 0x00000001 0x68747541 0x525A4563 0x69746E65\r\n"
      "msr 0xC0010042 0x00000006000E0E0E   # trailing comment\n"
      "\n"
      "  msr 3221291038 98\n"
      "pci 0 24 2 0x94 0x00000003\n"
      "pci 0 24 0 136 4294967295\r\n"
      "driver absent\n";
  machine_profile::ProfileDescription profile;
  std::string error;
  ASSERT_TRUE(machine_profile::parseProfile(text, "t.profile", &profile, &error)) << error;
  const std::map<std::uint32_t, std::uint64_t> msrs = {{0xC0010042u, 0x00000006000E0E0Eull},
                                                       {0xC001001Eu, 98u}};
  EXPECT_EQ(profile.msrs, msrs);
  const std::map<machine_profile::PciAddress, std::uint32_t> pci = {
      {{0, 24, 2, 0x94}, 3u}, {{0, 24, 0, 0x88}, 0xFFFFFFFFu}};
  EXPECT_EQ(profile.pci, pci);
}

TEST(DriverProfile, RefusesWhatTheSimulatorRefuses) {
  const struct {
    const char* text;
    const char* error;
  } cases[] = {
      {"msr 0xC0010042\n", "p:1: 'msr' takes 2 values: msr INDEX VALUE"},
      {"\npci 0 24 2 0x94\n", "p:2: 'pci' takes 5 values: pci BUS DEVICE FUNCTION OFFSET VALUE"},
      {"msr 0x1C0010042 1\n", "p:1: MSR index '0x1C0010042' is out of range (at most 4294967295)"},
      {"pci 0 32 2 0x94 1\n", "p:1: device '32' is out of range (at most 31)"},
      {"pci 0 24 2 0x94 0x100000000\n",
       "p:1: register value '0x100000000' is out of range (at most 4294967295)"},
      {"msr -1 0\n", "p:1: bad number '-1' for MSR index"},
      {"msr 0xC0010042 12abc\n", "p:1: bad number '12abc' for MSR value"},
      {"msr 1 2\nmsr 0x1 3\n", "p:2: duplicate 'msr 1' (first on line 1)"},
      {"processor 2\nmsr 1 2\n", "p:1: unknown keyword 'processor'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    machine_profile::ProfileDescription profile;
    std::string error;
    EXPECT_FALSE(machine_profile::parseProfile(c.text, "p", &profile, &error));
    EXPECT_EQ(error, c.error);
  }
}

TEST(DriverProfile, NamesTheValuesTheDriverLooksUp) {
  EXPECT_EQ(msrValueName(0xC0010042), "msr-c0010042");
  EXPECT_EQ(msrValueName(0x10), "msr-10");
  EXPECT_EQ(pciValueName(0, 24, 2, 0x94), "pci-0-24-2-94");
  EXPECT_EQ(pciValueName(0, 31, 0, 0x08), "pci-0-31-0-8");
}

}  // namespace
