#include "hw/tools_driver.h"

#include <algorithm>
#include <cstring>

#include "contracts/driver_requests.h"

ToolsDriver::ToolsDriver() { open(); }

ToolsDriver::~ToolsDriver() {
  if (deviceHandle != platform::kNoHandle) {
    platform::closeHandle(deviceHandle);
    deviceHandle = platform::kNoHandle;
  }
}

int ToolsDriver::open() {
  const platform::Handle set = platform::setupDiGetClassDevs(
      kToolsInterfaceClass, platform::kDigcfPresent | platform::kDigcfDeviceInterface);
  if (set == platform::kNoHandle) return 0;

  platform::DeviceInterfaceData interfaceData{};
  interfaceData.size = sizeof(platform::DeviceInterfaceData);
  if (!platform::setupDiEnumDeviceInterfaces(set, kToolsInterfaceClass, 0, &interfaceData)) {
    platform::setupDiDestroyDeviceInfoList(set);
    return 0;
  }

  // Only the required size matters here; the call itself "fails" by design.
  std::uint32_t requiredSize = 0;
  platform::setupDiGetDeviceInterfaceDetail(set, &interfaceData, nullptr, 0, &requiredSize);

  // Never smaller than the record's fixed part (a failed size query reports
  // nothing), and one zero byte more so that the path always ends inside it.
  const std::size_t bufferSize =
      std::max<std::size_t>(requiredSize, sizeof(platform::DeviceInterfaceDetail)) + 1;
  void* buffer = platform::allocateMemory(bufferSize);
  if (buffer == nullptr) {
    platform::setupDiDestroyDeviceInfoList(set);
    return 0;
  }
  std::memset(buffer, 0, bufferSize);

  auto* detail = static_cast<platform::DeviceInterfaceDetail*>(buffer);
  detail->size = platform::deviceInterfaceDetailFixedSize();
  std::uint32_t detailSize = 0;
  if (!platform::setupDiGetDeviceInterfaceDetail(set, &interfaceData, detail, requiredSize,
                                                 &detailSize)) {
    platform::setupDiDestroyDeviceInfoList(set);
    platform::freeMemory(buffer);
    return 0;
  }

  platform::setupDiDestroyDeviceInfoList(set);

  const platform::Handle device =
      platform::createFile(detail->devicePath, platform::kGenericReadWrite,
                           platform::kShareReadWrite, platform::kOpenExisting, 0);
  platform::freeMemory(buffer);
  if (device == platform::kNoHandle) return 0;

  deviceHandle = device;
  isOpen = 1;
  return 1;
}

std::uint64_t ToolsDriver::readMsr(std::uint32_t msrIndex, std::uint32_t firstExtra,
                                   std::uint32_t secondExtra) {
  // Zeroed first: a read that fails leaves the answer's fields as they were,
  // so it hands back 0, never what the stack held.
  MsrReadRequest request = {};
  request.msrIndex = msrIndex;
  request.secondExtra = secondExtra;
  request.firstExtra = firstExtra;
  std::uint32_t bytesReturned = 0;
  platform::deviceIoControl(deviceHandle, kReadMsrCode, &request, sizeof request, &request,
                            sizeof request, &bytesReturned);
  // Widened before the shift, as shifting a 32-bit value by 32 is undefined. High 1 and low 2 give
  // 0x100000002.
  return (static_cast<std::uint64_t>(request.valueHigh) << 32) | request.valueLow;
}

std::uint32_t ToolsDriver::readPciConfig(std::uint8_t bus, std::uint8_t device,
                                         std::uint8_t function, std::uint8_t size,
                                         std::uint8_t offset) {
  PciConfigReadRequest request = {};  // zeroed, as for readMsr
  request.bus = bus;
  request.device = device;
  request.function = function;
  request.size = size;
  request.offset = offset;
  std::uint32_t bytesReturned = 0;
  platform::deviceIoControl(deviceHandle, kReadPciConfigCode, &request, sizeof request, &request,
                            sizeof request, &bytesReturned);
  return request.value;
}
