// An LCD manager that looks at the key its client read it from. The client
// holds the manager's key open while it loads the module and asks for its
// table, so "GetInterface" finds that handle among the process's handles
// (the one whose default value is this module's own path) and notes what it
// grants and whether a write through it is refused. Every slot answers 0.
#include <windows.h>
#include <winternl.h>

#include <cstdint>
#include <cstring>

#include "contracts/lcd_abi.h"
#include "tests/windows/key_probe.h"

namespace {

KeyProbeResult result;

std::uint32_t EZR_LCDAPI none() { return 0; }
std::uint32_t EZR_LCDAPI connect(lcd_abi::LcdConnectRecord*) { return 0; }
std::uint32_t EZR_LCDAPI number(std::int32_t) { return 0; }
std::uint32_t EZR_LCDAPI enumerate(std::int32_t, std::int32_t, lcd_abi::LcdDeviceInfo*) {
  return 0;
}
std::uint32_t EZR_LCDAPI open(lcd_abi::LcdOpenRecord*) { return 0; }
std::uint32_t EZR_LCDAPI buttons(std::int32_t, std::uint32_t*) { return 0; }
std::uint32_t EZR_LCDAPI update(std::int32_t, lcd_abi::LcdFrameRecord*, std::uint32_t) {
  return 0;
}

const lcd_abi::LcdOperationTable kTable = {none,   none,   none,  connect, number,
                                           enumerate, open, number, buttons, update};

// Handle values are small multiples of 4; a process like this holds a few hundred.
constexpr std::uintptr_t kLastHandle = 0x4000;

bool isTheClientsKey(HKEY key, const char* modulePath) {
  char data[MAX_PATH + 1] = {};
  DWORD size = MAX_PATH;
  if (RegQueryValueExA(key, nullptr, nullptr, nullptr, reinterpret_cast<BYTE*>(data), &size) !=
      ERROR_SUCCESS)
    return false;
  return lstrcmpiA(data, modulePath) == 0;
}

void probeTheKey() {
  char modulePath[MAX_PATH] = {};
  HMODULE self = nullptr;
  GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                         GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCSTR>(&probeTheKey), &self);
  GetModuleFileNameA(self, modulePath, sizeof modulePath);
  for (std::uintptr_t value = 4; value <= kLastHandle; value += 4) {
    HKEY key = reinterpret_cast<HKEY>(value);
    if (!isTheClientsKey(key, modulePath)) continue;
    ++result.keysFound;
    PUBLIC_OBJECT_BASIC_INFORMATION basic{};
    if (NtQueryObject(reinterpret_cast<HANDLE>(value), ObjectBasicInformation, &basic,
                      sizeof basic, nullptr) == 0)
      result.grantedAccess = basic.GrantedAccess;
    const char text[] = "written by the probe";
    result.writeResult = RegSetValueExA(key, "EzrKeyProbe", 0, REG_SZ,
                                        reinterpret_cast<const BYTE*>(text), sizeof text);
    if (result.writeResult == ERROR_SUCCESS) RegDeleteValueA(key, "EzrKeyProbe");
  }
}

}  // namespace

extern "C" __declspec(dllexport) const lcd_abi::LcdOperationTable* EZR_LCDAPI
GetInterface(std::uint32_t version) {
  if (version != 1) return nullptr;
  probeTheKey();
  return &kTable;
}

extern "C" __declspec(dllexport) const KeyProbeResult* EzrKeyProbeResult() { return &result; }
