// first-frame-floor: the least a program can do from its start to the applet's first
// frame, for bench/wine_figures.sh. Before that frame the applet must, in this order:
//   - load the LCD manager (registry, module, "GetInterface") and initialise, connect,
//     enumerate and open the display;
//   - ask CPUID for long mode, the brand string and the cache sizes;
//   - open the driver (SetupAPI enumeration, the device opened) and identify the
//     processor over it: every standard and extended CPUID leaf, then the registers
//     its family and class call for;
//   - read the memory clock: a second open of the driver, a second identification over
//     it, the clock register and the revision, then that handle closed;
//   - send the frame.
// This does exactly that, with the same kind of program (windowed, no window) and the
// same libraries, and draws nothing: the frame it sends is copied into the frame
// record, and that is all. It then ends (the manager emulator ends it after one frame).
// Status 1 and a line on standard output when a call of the start fails.
#include <windows.h>
// After windows.h.
#include <cpuid.h>
#include <setupapi.h>

#include <cstdio>
#include <cstring>

#include "bench/floor_calls.h"
#include "contracts/driver_requests.h"
#include "contracts/lcd_abi.h"

namespace {

int fail(const char* what, unsigned long code) {
  std::printf("first-frame-floor: %s failed (%lu)\n", what, code);
  return 1;
}

struct Registers {
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
};

Registers cpuid(unsigned leaf) {
  Registers r;
  __cpuid(leaf, r.eax, r.ebx, r.ecx, r.edx);
  return r;
}

// The first device of the driver's interface class, opened as a driver client must.
HANDLE openDriver() {
  static const GUID kInterfaceClass = {EZR_TOOLS_INTERFACE_CLASS_FIELDS};
  HDEVINFO set = SetupDiGetClassDevsA(&kInterfaceClass, nullptr, nullptr,
                                      DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
  if (set == INVALID_HANDLE_VALUE) return INVALID_HANDLE_VALUE;
  SP_DEVICE_INTERFACE_DATA member{};
  member.cbSize = sizeof member;
  if (!SetupDiEnumDeviceInterfaces(set, nullptr, &kInterfaceClass, 0, &member)) {
    SetupDiDestroyDeviceInfoList(set);
    return INVALID_HANDLE_VALUE;
  }
  DWORD required = 0;
  SetupDiGetDeviceInterfaceDetailA(set, &member, nullptr, 0, &required, nullptr);
  auto* detail =
      static_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_A*>(HeapAlloc(GetProcessHeap(), 0, required));
  if (detail == nullptr) {
    SetupDiDestroyDeviceInfoList(set);
    return INVALID_HANDLE_VALUE;
  }
  detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A);
  const BOOL found =
      SetupDiGetDeviceInterfaceDetailA(set, &member, detail, required, nullptr, nullptr);
  SetupDiDestroyDeviceInfoList(set);
  HANDLE handle =
      found ? CreateFileA(detail->DevicePath, GENERIC_READ | GENERIC_WRITE,
                          FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr)
            : INVALID_HANDLE_VALUE;
  HeapFree(GetProcessHeap(), 0, detail);
  return handle;
}

constexpr std::uint32_t kStatusRegister = 0xC0010042u;
constexpr std::uint32_t kRevisionRegister = 0xC001001Eu;

// The identification's queries and reads, and whether the family is the supported
// one. The class is decided as simply as makes the same reads: mobile when the
// maximum frequency code lies above the start code, small form factor when they
// are equal.
bool identify(HANDLE driver) {
  const Registers leaf0 = cpuid(0);
  Registers leaf1;
  for (unsigned leaf = 1; leaf <= leaf0.eax; ++leaf) {
    const Registers r = cpuid(leaf);
    if (leaf == 1) leaf1 = r;
  }
  const unsigned highestExtended = cpuid(0x80000000u).eax;
  Registers extended1, power;
  for (unsigned leaf = 0x80000001u; leaf <= highestExtended && leaf >= 0x80000001u; ++leaf) {
    const Registers r = cpuid(leaf);
    if (leaf == 0x80000001u) extended1 = r;
    if (leaf == 0x80000007u) power = r;
  }
  char vendor[13] = {};
  std::memcpy(vendor, &leaf0.ebx, 4);
  std::memcpy(vendor + 4, &leaf0.edx, 4);
  std::memcpy(vendor + 8, &leaf0.ecx, 4);
  if (std::memcmp(vendor, "AuthenticEZR", 13) != 0) return false;
  const bool family0F = ((leaf1.eax >> 20) & 0xFF) + ((leaf1.eax >> 8) & 0xF) == 15;
  if (family0F) readMsr(driver, kRevisionRegister);
  bool desktop = true;
  if (leaf1.eax >= 0x660 && (power.edx & 2) != 0) {
    const std::uint64_t status = readMsr(driver, kStatusRegister);
    const unsigned start = (status >> 8) & 0x3F, maximum = (status >> 16) & 0x3F;
    desktop = !(((power.edx & 4) != 0 && maximum > start) || maximum == start);
  }
  if (!desktop && family0F) {
    const unsigned brand = extended1.ebx & 0xFC0;
    if ((brand == 0x240 || brand == 0x8C0 || brand == 0x780) && (leaf1.ebx & 0xFF) == 0)
      readMsr(driver, kRevisionRegister);
    readMsr(driver, kRevisionRegister);
  }
  return family0F;
}

}  // namespace

int main() {
  if (!loadManager()) return fail("loading the LCD manager", GetLastError());
  if (std::uint32_t code = openDisplay()) return fail("opening the display", code);

  volatile unsigned longMode = (cpuid(0x80000001u).edx >> 29) & 1;
  (void)longMode;
  for (unsigned leaf = 0x80000002u; leaf <= 0x80000004u; ++leaf) cpuid(leaf);
  cpuid(0x80000005u);
  cpuid(0x80000006u);

  HANDLE driver = openDriver();
  if (driver == INVALID_HANDLE_VALUE) return fail("opening the driver", GetLastError());
  if (!identify(driver)) return fail("identifying the processor", 0);

  HANDLE reading = openDriver();
  const bool family0F = identify(reading);
  volatile std::uint32_t memoryClock = readPciConfig(reading, 0, 24, 2, 0x94);
  (void)memoryClock;
  if (family0F) readMsr(reading, kRevisionRegister);
  if (reading != INVALID_HANDLE_VALUE) CloseHandle(reading);

  sendFrame();
  return 0;
}
