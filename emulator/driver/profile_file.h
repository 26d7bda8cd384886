// Register values of a machine profile, for the test driver's Parameters.
// Lines "msr INDEX VALUE" and "pci BUS DEVICE FUNCTION OFFSET VALUE", numbers
// decimal or 0x-hexadecimal, "#" starts a comment; other kinds of line (the
// CPUID lines of the same files) are not the driver's business and skipped.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct MsrEntry {
  std::uint32_t index;
  std::uint64_t value;
};

struct PciEntry {
  std::uint8_t bus, device, function, offset;
  std::uint32_t value;
};

struct DriverProfile {
  std::vector<MsrEntry> msrs;
  std::vector<PciEntry> pci;
};

// Empty text on success, else what is wrong and on which line.
std::string parseDriverProfile(const std::string& text, DriverProfile& profile);

// The Parameters value names the driver looks up: "msr-c0010042",
// "pci-0-24-2-94" (bus, device, function decimal; offsets hexadecimal).
std::string msrValueName(std::uint32_t index);
std::string pciValueName(std::uint8_t bus, std::uint8_t device, std::uint8_t function,
                         std::uint8_t offset);
