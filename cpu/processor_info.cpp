/*
 * Classifies the processor from CPUID and model-specific registers, then picks the process-wide
 * tables that later turn codes into multipliers and volts. The constructor runs the whole
 * identification, and its order matters: the multiplier table must be set before the class test,
 * which looks codes up in it, and the class then decides the voltage table. Since the tables are
 * shared, a later supported identification also changes the lookups of earlier objects.
 */
#include "cpu/processor_info.h"

#include <cstring>

#include "cpu/cpuid.h"
#include "hw/bit_range.h"
#include "hw/tools_driver.h"

namespace {

constexpr std::uint32_t kPowerStateMsr = 0xC0010042;
constexpr std::uint32_t kRevisionMsr = 0xC001001E;
constexpr char kSupportedVendor[13] = "AuthenticEZR";
constexpr std::uint32_t kHighestKeptStandardLeaf = 1;
constexpr std::uint32_t kExtendedBase = 0x80000000;

// Written by identify, read by the lookups; main thread only.
VoltageTable gVoltageTable = nullptr;
MultiplierTable gMultiplierTable = nullptr;

std::uint8_t lowByte(std::uint32_t value) { return static_cast<std::uint8_t>(value & 0xFF); }

}  // namespace

VoltageTable currentVoltageTable() { return gVoltageTable; }
MultiplierTable currentMultiplierTable() { return gMultiplierTable; }
void setCurrentVoltageTable(VoltageTable table) { gVoltageTable = table; }
void setCurrentMultiplierTable(MultiplierTable table) { gMultiplierTable = table; }
void resetCodeTableChoice() {
  gVoltageTable = nullptr;
  gMultiplierTable = nullptr;
}

ProcessorInfo::ProcessorInfo(ToolsDriver* driver) : driver(driver) { identify(); }

void ProcessorInfo::identify() {
  leaf1Ebx = 0;
  extLeaf1Ebx = 0;
  signature = 0;
  powerFlags = 0;
  desktop = 0;
  smallFormFactor = 0;
  mobile = 0;
  family0F = 0;
  std::memset(vendor, 0, sizeof vendor);

  // Only the leaves that are kept are asked: the others have no effect, and
  // walking every leaf up to a reported maximum of 0xFFFFFFFF never ends.
  const CpuidRegisters leaf0 = queryCpuid(0);
  // Leaf 0 spells the vendor in the order ebx, edx, ecx; any other order would make the compare
  // below fail.
  putRegisterText(vendor + 0, leaf0.ebx);
  putRegisterText(vendor + 4, leaf0.edx);
  putRegisterText(vendor + 8, leaf0.ecx);
  if (leaf0.eax >= kHighestKeptStandardLeaf) {
    const CpuidRegisters leaf1 = queryCpuid(1);
    signature = leaf1.eax;
    leaf1Ebx = leaf1.ebx;
  }

  const std::uint32_t highestExtended = queryCpuid(kExtendedBase).eax;
  if (highestExtended >= kExtendedBase + 1) extLeaf1Ebx = queryCpuid(kExtendedBase + 1).ebx;
  if (highestExtended >= kExtendedBase + 7) powerFlags = queryCpuid(kExtendedBase + 7).edx;

  // The compare covers the terminator, the thirteenth byte cleared above. Another vendor leaves
  // here with every class flag 0 and the shared tables as they were.
  if (std::memcmp(vendor, kSupportedVendor, sizeof kSupportedVendor) != 0) return;

  setCurrentMultiplierTable(multipliersDefault.data());

  const std::uint32_t extendedFamily = bitRange(signature, 27, 20);
  const std::uint32_t baseFamily = bitRange(signature, 11, 8);
  // A signature of 0xF48 gives 0 + 15 and matches; 0x100F42 gives 1 + 15 = 16 and does not.
  family0F = extendedFamily + baseFamily == 15 ? 1 : 0;

  if (family0F) {
    setCurrentMultiplierTable(readRevisionLevel() >= 6 ? multipliers0FHalfSteps.data()
                                                       : multipliers0FWholeSteps.data());
  }

  if (signature >= 0x660 && (powerFlags & 0x2) != 0) {
    const auto low = static_cast<std::uint32_t>(driver->readMsr(kPowerStateMsr, 0, 0));
    // For example, low = 0x000C0200 gives start code 2 and maximum code 12.
    const auto startCode = static_cast<std::uint8_t>(bitRange(low, 13, 8));
    const auto maximumCode = static_cast<std::uint8_t>(bitRange(low, 21, 16));
    // desktop is still 0 here, so multiplierForFid really searches the table. Differing codes that
    // fail this test set neither flag, and the processor is classed as desktop below.
    if ((powerFlags & 0x4) != 0 && multiplierForFid(maximumCode) > multiplierForFid(startCode)) {
      mobile = 1;
    } else if (maximumCode == startCode) {
      smallFormFactor = 1;
    }
  }

  if (!mobile && !smallFormFactor) desktop = 1;

  // Bits 11 to 6 stay in place, unshifted, so the constants below are field values times 64: 0x240
  // is 9.
  const std::uint32_t brandBits = extLeaf1Ebx & 0xFC0;
  if (desktop) {
    setCurrentVoltageTable(nullptr);
  } else if (family0F) {
    if ((brandBits == 0x240 || brandBits == 0x8C0 || brandBits == 0x780) &&
        lowByte(leaf1Ebx) == 0) {
      subtractTenthVolt = readRevisionLevel() < 5 ? 1 : 0;
    }
    if (readRevisionLevel() >= 5) {
      setCurrentVoltageTable(volts0FRevision5.data());
    } else if (mobile) {
      setCurrentVoltageTable(volts0FMobile.data());
    } else {
      setCurrentVoltageTable(volts0FSff.data());
    }
  } else {
    if (brandBits == 0x740 && lowByte(leaf1Ebx) == 0) subtractTenthVolt = 1;
    setCurrentVoltageTable(mobile ? voltsOtherMobile.data() : voltsOtherSff.data());
  }
}

bool ProcessorInfo::isFamily0F() const { return family0F != 0; }

bool ProcessorInfo::revisionLevelAtLeast5() {
  if (!family0F) return false;
  return readRevisionLevel() >= 5;
}

std::uint8_t ProcessorInfo::currentFidCode() {
  if (desktop) return 0;
  const auto low = static_cast<std::uint32_t>(driver->readMsr(kPowerStateMsr, 0, 0));
  return static_cast<std::uint8_t>(bitRange(low, 5, 0));
}

std::uint8_t ProcessorInfo::currentVidCode() {
  if (desktop) return 0;
  // The voltage code sits in the upper half of the 64-bit value, so the shift must come before the
  // narrowing, which would discard it.
  const auto high = static_cast<std::uint32_t>(driver->readMsr(kPowerStateMsr, 0, 0) >> 32);
  return static_cast<std::uint8_t>(bitRange(high, 5, 0));
}

std::uint32_t ProcessorInfo::readRevisionLevel() {
  const auto low = static_cast<std::uint32_t>(driver->readMsr(kRevisionMsr, 0, 0));
  return bitRange(low, 7, 4);
}

double ProcessorInfo::multiplierForFid(std::uint8_t code) const {
  if (desktop) return 0.0;
  // Only reachable before any supported identification: nothing to look up.
  if (gMultiplierTable == nullptr) return 0.0;
  return lookUpCode(gMultiplierTable, code);
}

double ProcessorInfo::voltsForVid(std::uint8_t code) const {
  if (gVoltageTable == nullptr) return 0.0;
  const double volts = lookUpCode(gVoltageTable, code);
  // The end marker goes back untouched: subtracting would turn -1.0 into about -1.1, which callers
  // could not recognise. -1.0 is exact in both float and double, so equality is reliable.
  if (volts == static_cast<double>(kTableEnd)) return volts;
  if (subtractTenthVolt) return volts - static_cast<double>(0.1f);
  return volts;
}
