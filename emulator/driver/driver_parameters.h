// The test driver's Parameters subkey as seen from user mode: the register
// values it serves, its flags and the log of the requests it received.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "emulator/driver/profile_file.h"

inline constexpr const char* kTestDriverService = "ezrtools";
inline constexpr const char* kTestDriverParametersKey =
    "SYSTEM\\CurrentControlSet\\Services\\ezrtools\\Parameters";

// Replaces every register value with the profile's. 0 or a system error code.
std::uint32_t writeDriverProfile(const DriverProfile& profile);

// A REG_DWORD value under Parameters, e.g. "refuse-open".
std::uint32_t setDriverFlag(const char* name, std::uint32_t value);

// The driver's log, one entry per request, oldest first:
//   "open accepted", "open refused", "close",
//   "ioctl code=fff02804 in=20 out=20 bytes=42 00 01 c0 ... accepted|refused"
std::vector<std::string> readDriverLog();
std::uint32_t clearDriverLog();
