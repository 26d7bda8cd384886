// The calls both floor programs make as the applet makes them: the LCD manager
// loaded and its display opened, a frame sent, and the driver's two reads. Each floor
// is one program of one source, which includes this once.
#ifndef EZR_BENCH_FLOOR_CALLS_H
#define EZR_BENCH_FLOOR_CALLS_H

#include <windows.h>

#include <cstdint>
#include <cstring>

#include "contracts/driver_requests.h"
#include "contracts/lcd_abi.h"

namespace {

const lcd_abi::LcdOperationTable* manager = nullptr;
std::int32_t device = -1;
lcd_abi::LcdFrameRecord record{};
std::uint8_t frame[lcd_abi::kFrameBytes];

bool loadManager() {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, lcd_abi::kServerKey, 0, KEY_READ, &key) != ERROR_SUCCESS)
    return false;
  char path[260] = {};
  DWORD size = sizeof path;
  const bool read = RegQueryValueExA(key, nullptr, nullptr, nullptr, reinterpret_cast<BYTE*>(path),
                                     &size) == ERROR_SUCCESS;
  HMODULE module = read ? LoadLibraryA(path) : nullptr;
  auto entry = module == nullptr
                   ? nullptr
                   : reinterpret_cast<lcd_abi::GetInterfaceFn>(reinterpret_cast<void*>(
                         GetProcAddress(module, lcd_abi::kGetInterfaceName)));
  if (entry != nullptr) manager = entry(1);
  RegCloseKey(key);
  return manager != nullptr;
}

// The four opening calls; 0 or the first failing code.
std::uint32_t openDisplay() {
  if (std::uint32_t code = manager->init()) return code;
  lcd_abi::LcdConnectRecord connect{};
  connect.displayName = "EZR CPU and System Information LCD Display";
  connect.word1 = 1;
  connect.word2 = 1;
  connect.connection = -1;
  if (std::uint32_t code = manager->connect(&connect)) return code;
  lcd_abi::LcdDeviceInfo info{};
  if (std::uint32_t code = manager->enumerate(connect.connection, 0, &info)) return code;
  lcd_abi::LcdOpenRecord open{};
  open.connection = connect.connection;
  open.device = -1;
  if (std::uint32_t code = manager->open(&open)) return code;
  device = open.device;
  record.format = 1;
  return 0;
}

void sendFrame() {
  std::memcpy(record.pixels, frame, sizeof frame);
  manager->updateBitmap(device, &record, lcd_abi::kUpdateWord);
}

std::uint64_t readMsr(HANDLE handle, std::uint32_t index) {
  MsrReadRequest request{};
  request.msrIndex = index;
  DWORD returned = 0;
  DeviceIoControl(handle, kReadMsrCode, &request, sizeof request, &request, sizeof request,
                  &returned, nullptr);
  return (static_cast<std::uint64_t>(request.valueHigh) << 32) | request.valueLow;
}

std::uint32_t readPciConfig(HANDLE handle, std::uint8_t bus, std::uint8_t dev,
                            std::uint8_t function, std::uint8_t offset) {
  PciConfigReadRequest request{};
  request.bus = bus;
  request.device = dev;
  request.function = function;
  request.size = 4;
  request.offset = offset;
  DWORD returned = 0;
  DeviceIoControl(handle, kReadPciConfigCode, &request, sizeof request, &request, sizeof request,
                  &returned, nullptr);
  return request.value;
}

}  // namespace

#endif
