/*
 * Reads one register of a node's northbridge and names the memory clock it holds. Both revision
 * groups use the same register but different bits and a different table, so the revision is asked
 * for only when the raw value is decoded. The driver handle and the processor information live for
 * this one call.
 */
#include "northbridge/memory_clock.h"

#include <array>
#include <cstdio>
#include <memory>
#include <string>

#include "cpu/processor_info.h"
#include "hw/bit_range.h"
#include "hw/tools_driver.h"

namespace {

constexpr std::uint8_t kFunction = 2;
constexpr std::uint8_t kRegisterOffset = 0x94;
constexpr std::uint8_t kRegisterSize = 4;

// Revision level 5 and later: bits 2:0.
constexpr std::array<const char*, 8> kRevision5Texts = {
    "200 MHz", "266 MHz", "333 MHz", "400 MHz", "reserved", "reserved", "reserved", "reserved"};

// Earlier revisions: bits 23:20.
constexpr std::array<const char*, 16> kEarlyTexts = {
    "100 MHz",  "reserved", "133 MHz",    "reserved", "reserved", "166 MHz",
    "reserved", "200 MHz",  "216.66 MHz", "233 MHz",  "250 MHz",  "reserved",
    "reserved", "reserved", "reserved",   "reserved"};

}  // namespace

RegisterReading readMemoryClock(std::int32_t node) {
  ToolsDriver driver;
  auto info = std::make_unique<ProcessorInfo>(&driver);

  // Widened so that no node number overflows; the device byte wraps like the
  // driver's one-byte field.
  const std::int64_t device = std::int64_t{node} + kNodeDeviceBase;

  RegisterReading reading;
  (void)std::snprintf(reading.locationText, sizeof reading.locationText,
                      "PCI bus: 0, fn: 2, dev: %lld, offset %x: ", static_cast<long long>(device),
                      static_cast<unsigned>(kRegisterOffset));
  // The address takes the low byte of the device number, while the location text shows it whole:
  // node 1 reads device 24.
  reading.rawValue = driver.readPciConfig(0, static_cast<std::uint8_t>(device), kFunction,
                                          kRegisterSize, kRegisterOffset);

  if (info->revisionLevelAtLeast5()) {
    // Three bits cannot index past the eight texts; a raw value of 2 gives 333 MHz.
    reading.valueText = kRevision5Texts[bitRange(reading.rawValue, 2, 0)];
    reading.bitRangeText = "bits 2:0";
  } else {
    reading.valueText = kEarlyTexts[bitRange(reading.rawValue, 23, 20)];
    reading.bitRangeText = "bits 22:20";
  }

  info.reset();
  return reading;
}
