// A GUID as Windows lays it out: 16 bytes, the first three fields in the host's
// byte order. The type of the EZRTools driver's interface class, and of the
// platform seam's device-interface calls.
#pragma once

#include <cstdint>

struct GuidRecord {
  std::uint32_t data1;
  std::uint16_t data2;
  std::uint16_t data3;
  std::uint8_t data4[8];
};

static_assert(sizeof(GuidRecord) == 16);
