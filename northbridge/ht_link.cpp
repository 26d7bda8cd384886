/*
 * Decodes one link field of a node into text. The constructor fills two tables of names;
 * readHtLink then checks the processor's family, opens the driver, reads one PCI configuration
 * register and uses the selected bits as an index into a table. The tables are public, and nothing
 * here changes them after construction.
 */
#include "northbridge/ht_link.h"

#include <cstdio>

#include "hw/bit_range.h"
#include "hw/tools_driver.h"
#include "northbridge/family_probe.h"

namespace {

constexpr std::int32_t kFirstLinkedFamily = 15;
constexpr std::uint8_t kFunction = 0;
constexpr std::uint8_t kRegisterSize = 4;

std::uint8_t capabilityBlock(std::int32_t link) {
  switch (link) {
    case 0:
      return 0x80;
    case 1:
      return 0xA0;
    default:
      return 0xC0;
  }
}

}  // namespace

HtLinkCodeTable::HtLinkCodeTable() {
  // Filled first, so that codes given no name below, such as 1 or 7, still read as reserved.
  linkFrequencyTexts.fill("Reserved");
  linkFrequencyTexts[0] = "200 MHz";
  linkFrequencyTexts[2] = "400 MHz";
  linkFrequencyTexts[4] = "600 MHz";
  linkFrequencyTexts[5] = "800 MHz";
  linkFrequencyTexts[6] = "1000 MHz";
  linkFrequencyTexts[15] = "100 MHz";

  linkWidthTexts = {"8 bits", "16 bits", "Reserved", "32 bits",
                    "2 bits", "4 bits",  "Reserved", "Link physically not connected"};
}

HtLinkCodeTable::~HtLinkCodeTable() = default;

RegisterReading HtLinkCodeTable::readHtLink(std::int32_t node, std::int32_t link,
                                            std::int32_t selector) const {
  RegisterReading reading;
  reading.valueText = "Not supported";
  // Comes before the driver is opened, so this early return leaves the location and bit range
  // texts empty. A node number out of range has family 0 and ends here too.
  if (processorFamily(node) < kFirstLinkedFamily) return reading;

  ToolsDriver driver;

  // Link 1 gives 0xA8 for the frequency and 0xA4 for either width.
  const std::uint8_t offset = capabilityBlock(link) | (selector == kFrequencyField ? 0x8 : 0x4);
  // Widened so that no node number overflows; the device byte wraps like the
  // driver's one-byte field.
  const std::int64_t device = std::int64_t{node} + kNodeDeviceBase;

  (void)std::snprintf(reading.locationText, sizeof reading.locationText,
                      "PCI bus: 0, fn: 0, dev: %lld, offset %x: ", static_cast<long long>(device),
                      static_cast<unsigned>(offset));
  reading.rawValue =
      driver.readPciConfig(0, static_cast<std::uint8_t>(device), kFunction, kRegisterSize, offset);

  if (selector == kInputWidthField) {
    // Three bits give 0 to 7, so the index cannot leave the table.
    reading.valueText = linkWidthTexts[bitRange(reading.rawValue, 26, 24)];
    reading.bitRangeText = "bits 26:24";
  } else if (selector == kFrequencyField) {
    reading.valueText = linkFrequencyTexts[bitRange(reading.rawValue, 11, 8)];
    reading.bitRangeText = "bits 11:8";
  } else {
    reading.valueText = linkWidthTexts[bitRange(reading.rawValue, 30, 28)];
    reading.bitRangeText = "bits 30:28";
  }
  return reading;
}
