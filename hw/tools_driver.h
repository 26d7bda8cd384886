// The client of the EZRTools kernel driver: finds its device interface, opens
// the device and reads model-specific and PCI configuration registers.
#pragma once

#include <cstdint>

#include "contracts/driver_requests.h"
#include "platform/platform.h"

class ToolsDriver {
 public:
  // Opens the device; never fails: `isOpen` tells whether it worked.
  ToolsDriver();
  // The class's one virtual operation (one table slot). Nothing derives from
  // it: the applet owns its instance as a ToolsDriver.
  virtual ~ToolsDriver();
  ToolsDriver(const ToolsDriver&) = delete;
  ToolsDriver& operator=(const ToolsDriver&) = delete;

  // A 64-bit model-specific register; both extra words are 0 at every call.
  // Reads report no failure: whatever the request leaves is the value.
  std::uint64_t readMsr(std::uint32_t msrIndex, std::uint32_t firstExtra,
                        std::uint32_t secondExtra);

  // A PCI configuration register of `size` bytes (4 for one 32-bit register).
  std::uint32_t readPciConfig(std::uint8_t bus, std::uint8_t device, std::uint8_t function,
                              std::uint8_t size, std::uint8_t offset);

  // The open device, or none.
  platform::Handle handle() const { return deviceHandle; }

  std::int32_t isOpen = 0;

 private:
  // 1 when the device was opened; only the constructor calls it.
  int open();

  platform::Handle deviceHandle = platform::kNoHandle;
};
