// Emulated processors for the tests, field by field: the CPUID leaves and the
// two model-specific registers the program reads.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/emulated/machine.h"

namespace test_support {

inline constexpr char kEzrVendor[] = "AuthenticEZR";
inline constexpr char kOtherVendor[] = "SomeOtherCPU";

struct ProcessorSetup {
  const char* vendor = kEzrVendor;        // 12 characters, leaf 0
  std::uint32_t highestStandardLeaf = 1;  // leaf 0 eax
  std::uint32_t signature = 0x00000F48;   // leaf 1 eax
  std::uint32_t leaf1Ebx = 0x00010800;    // leaf 1 ebx
  std::uint32_t highestExtendedLeaf = 0x80000008;
  std::optional<std::uint32_t> extendedSignature;  // leaf 0x80000001 eax; none: `signature`
  std::uint32_t extLeaf1Ebx = 0;                   // leaf 0x80000001 ebx
  std::uint32_t extLeaf1Edx = 0x20000000;          // leaf 0x80000001 edx: long mode
  std::uint32_t powerFlags = 0x6;                  // leaf 0x80000007 edx
  // Register 0xC0010042: current codes in bits 5:0 and 37:32, start and
  // maximum codes in bits 13:8 and 21:16.
  std::uint32_t startCode = 0;
  std::uint32_t maximumCode = 14;
  std::uint32_t currentFid = 14;
  std::uint32_t currentVid = 8;
  std::uint32_t revisionLevel = 6;  // register 0xC001001E bits 7:4
};

// Four characters of a vendor string as CPUID packs them, low byte first.
std::uint32_t vendorPart(const char* vendor, int part);

// The processor's CPUID leaves, and no others.
emulated::ProcessorModel processorModel(const ProcessorSetup& setup);

// Its leaves on every processor of the machine (their other leaves stay) and
// its two registers.
void putProcessor(const ProcessorSetup& setup);

}  // namespace test_support
