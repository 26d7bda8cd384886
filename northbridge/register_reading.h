// A northbridge register as read and decoded: the text of the decoded field
// together with where it came from.
#pragma once

#include <cstdint>
#include <string>

struct RegisterReading {
  std::string valueText;     // e.g. "200 MHz", "reserved", "Not supported"
  std::string locationText;  // bus, function, device and offset, ending in ": "
  std::uint32_t rawValue = 0;
  std::string bitRangeText;  // e.g. "bits 22:20"
};
