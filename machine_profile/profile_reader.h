// Reading a machine profile: the text of a profile file (format in
// platform/emulated/profile.h) into a plain description of the machine it
// names. Nothing here touches a machine, so the emulated machine, the test
// driver's setup and the CPUID trap for Wine processes all read profiles the
// same way.
#pragma once

#include <compare>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "contracts/cpuid_output.h"

namespace machine_profile {

enum class DriverState { present, absent, unopenable };

struct PciAddress {
  std::uint8_t bus, device, function, offset;
  auto operator<=>(const PciAddress&) const = default;
};

struct ProfileDescription {
  std::uint32_t processors = 1;
  std::uint32_t processMask = 0x1;  // the defaults are all processors
  std::uint32_t systemMask = 0x1;
  // The answers of each processor (index N - 1 for processor N): the "cpuid"
  // lines with the processor's own "cpuid@N" lines over them.
  std::vector<std::map<std::uint32_t, CpuidOutput>> cpuid{1};
  std::set<std::uint32_t> faultingLeaves;  // on every processor
  bool cpuidPresent = true;                // false for "no-cpuid"
  std::map<std::uint32_t, std::uint64_t> msrs;
  std::map<PciAddress, std::uint32_t> pci;
  DriverState driver = DriverState::present;
  std::vector<std::string> staleInterfaces;  // "stale-interface" instances, in order
};

// Reads a profile's text. On a malformed text returns false, leaves
// `*description` as it was and gives "SOURCE:LINE: message" in `*error`
// (when not null).
bool parseProfile(const std::string& text, const std::string& sourceName,
                  ProfileDescription* description, std::string* error);

// The same for a file, named by its path in messages; a file that cannot be
// read gives "PATH: cannot read the profile".
bool readProfileFile(const std::string& path, ProfileDescription* description, std::string* error);

}  // namespace machine_profile
