// Puts a processor of the given fields on the emulated machine.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "cpu/code_tables.h"
#include "platform/emulated/machine.h"

namespace cpu_test {

// A fresh emulated machine, quiet, with no table chosen before or after.
template <class Base = ::testing::Test>
class FreshMachine : public Base {
 protected:
  // Reset comes first, because echoOut is set on the machine that reset leaves behind. The table
  // choice is cleared by a call of its own, here and again in TearDown, so that a test's choice
  // does not carry over to the next.
  void SetUp() override {
    emu::machine().reset();
    emu::machine().echoOut = false;
    resetCodeTableChoice();
  }
  void TearDown() override { resetCodeTableChoice(); }
};

// Both vendor texts have exactly 12 characters, the three 4-byte parts that vendorPart cuts out.
inline constexpr char kEzr[] = "AuthenticEZR";
inline constexpr char kOtherVendor[] = "SomeOtherCPU";

struct ProcessorSetup {
  const char* vendor = kEzr;
  std::uint32_t signature = 0x00000F48;
  std::uint32_t leaf1Ebx = 0x00010800;
  std::uint32_t extLeaf1Ebx = 0;
  std::uint32_t powerFlags = 0x6;
  std::uint32_t startCode = 0;
  std::uint32_t maximumCode = 14;
  std::uint32_t currentFid = 14;
  std::uint32_t currentVid = 8;
  std::uint32_t revisionLevel = 6;
  std::uint32_t highestStandardLeaf = 1;
  std::uint32_t highestExtendedLeaf = 0x80000008;
};

// Copies the bytes as they lie in memory, so part 1 of "AuthenticEZR" is "enti". The text needs at
// least 4 * part + 4 characters.
inline std::uint32_t vendorPart(const char* vendor, int part) {
  std::uint32_t value = 0;
  std::memcpy(&value, vendor + 4 * part, 4);
  return value;
}

inline void putProcessor(const ProcessorSetup& s) {
  emu::Machine& m = emu::machine();
  // CPUID leaf 0 gives the vendor text in the order EBX, EDX, ECX, so the third part is stored
  // before the second.
  m.setCpuidAll(0, {s.highestStandardLeaf, vendorPart(s.vendor, 0), vendorPart(s.vendor, 2),
                    vendorPart(s.vendor, 1)});
  m.setCpuidAll(1, {s.signature, s.leaf1Ebx, 0, 0});
  m.setCpuidAll(0x80000000, {s.highestExtendedLeaf, 0, 0, 0});
  m.setCpuidAll(0x80000001, {s.signature, s.extLeaf1Ebx, 0, 0x20000000});
  m.setCpuidAll(0x80000007, {0, 0, 0, s.powerFlags});
  // The voltage code is widened before the shift, since shifting a 32-bit value by 32 is
  // undefined. The defaults give 0x00000008000E000E. Codes are not masked, so one above 0xFF would
  // run into the next field.
  m.msrs[0xC0010042] = (std::uint64_t{s.currentVid} << 32) | s.currentFid | (s.startCode << 8) |
                       (s.maximumCode << 16);
  // The level sits from bit 4 up: the default 6 is stored as 0x60.
  m.msrs[0xC001001E] = s.revisionLevel << 4;
}

}  // namespace cpu_test
