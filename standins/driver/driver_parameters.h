// The test driver's Parameters subkey as seen from user mode: the register
// values it serves, its flags and the log of the requests it received.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "machine_profile/profile_reader.h"

inline constexpr const char* kTestDriverService = "ezrtools";
inline constexpr const char* kTestDriverParametersKey =
    "SYSTEM\\CurrentControlSet\\Services\\ezrtools\\Parameters";

// Replaces every register value with the profile's "msr" and "pci" values.
// 0 or a system error code.
std::uint32_t writeDriverProfile(const machine_profile::ProfileDescription& profile);

// The Parameters value names the driver looks up: "msr-c0010042",
// "pci-0-24-2-94" (bus, device, function decimal; offsets hexadecimal).
std::string msrValueName(std::uint32_t index);
std::string pciValueName(std::uint8_t bus, std::uint8_t device, std::uint8_t function,
                         std::uint8_t offset);

// The driver's log, one entry per request, oldest first:
//   "open accepted", "close",
//   "ioctl code=fff02804 in=20 out=20 bytes=42 00 01 c0 ... accepted|refused"
std::vector<std::string> readDriverLog();
std::uint32_t clearDriverLog();

// Whether the driver logs its requests; on unless turned off here (for runs that
// time its clients). 0 or a system error code.
std::uint32_t setDriverLogging(bool on);

// Opens and closes reach the driver a while after CreateFile and CloseHandle
// return (Wine queues them). Waits until the log holds at least `opens`
// opens, as many closes as opens, and has not changed for 300 ms; false
// after 20 seconds: on a loaded machine the driver's host may take seconds
// to be scheduled, and a settled log ends the wait at once.
bool waitForSettledDriverLog(int opens);
