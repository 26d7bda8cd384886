// Installs the test driver into the current Wine prefix: a kernel-driver
// service, one root-enumerated device that it serves, then starts it and
// waits until its device interface is present.
#pragma once

#include <cstdint>
#include <string>

// Progress goes to standard output. 0 on success, else a system error code.
std::uint32_t installTestDriver(const std::string& driverFile);

// The device path of the first present interface of the tools class, or "".
std::string toolsDevicePath();
