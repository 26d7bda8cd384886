// A northbridge register as read and decoded: the text of the decoded field
// together with where it came from.
#pragma once

#include <cstdint>
#include <string>

// Node N's northbridge is PCI device kNodeDeviceBase + N on bus 0.
constexpr std::int64_t kNodeDeviceBase = 23;

struct RegisterReading {
  std::string valueText;  // e.g. "200 MHz", "reserved", "Not supported"
  // Bus, function, device and offset, ending in ": ". Kept in the reading, so that one made on
  // every clocks refresh takes nothing from the heap; room for any node's device number.
  char locationText[64] = {};
  std::uint32_t rawValue = 0;
  std::string bitRangeText;  // e.g. "bits 22:20"
};
