// refresh-floor: the least a program can do for each screen of the applet, for
// bench/wine_figures.sh. It makes the manager, driver, thread and processor calls one
// refresh of the screen must make, with the same pauses, and draws nothing: the frame it
// sends is copied into the frame record, and that is all.
//
//   refresh-floor.exe clocks|title|processor   refreshes that screen until it is ended
// (bench/first_frame_floor.cpp is the floor of the start.)
//
// It ends with status 1 and a line on standard output when a call of its start fails.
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

HANDLE driver = INVALID_HANDLE_VALUE;  // the one kept open, for the processor's register

int fail(const char* what, unsigned long code) {
  std::printf("refresh-floor: %s failed (%lu)\n", what, code);
  return 1;
}

void readButtons(std::uint32_t* word) { manager->readSoftButtons(device, word); }

// SetupAPI, loaded at run time.
struct SetupApi {
  decltype(&SetupDiGetClassDevsA) getClassDevs = nullptr;
  decltype(&SetupDiEnumDeviceInterfaces) enumDeviceInterfaces = nullptr;
  decltype(&SetupDiGetDeviceInterfaceDetailA) getDeviceInterfaceDetail = nullptr;
  decltype(&SetupDiDestroyDeviceInfoList) destroyDeviceInfoList = nullptr;
} setupApi;

template <typename Function>
bool resolve(HMODULE module, const char* name, Function* function) {
  *function = reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name)));
  return *function != nullptr;
}

bool loadSetupApi() {
  HMODULE module = LoadLibraryA("setupapi.dll");
  return module != nullptr && resolve(module, "SetupDiGetClassDevsA", &setupApi.getClassDevs) &&
         resolve(module, "SetupDiEnumDeviceInterfaces", &setupApi.enumDeviceInterfaces) &&
         resolve(module, "SetupDiGetDeviceInterfaceDetailA", &setupApi.getDeviceInterfaceDetail) &&
         resolve(module, "SetupDiDestroyDeviceInfoList", &setupApi.destroyDeviceInfoList);
}

// The first device of the driver's interface class, opened as the driver client opens it.
HANDLE openDriver() {
  static const GUID kInterfaceClass = {EZR_TOOLS_INTERFACE_CLASS_FIELDS};
  HDEVINFO set = setupApi.getClassDevs(&kInterfaceClass, nullptr, nullptr,
                                       DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
  if (set == INVALID_HANDLE_VALUE) return INVALID_HANDLE_VALUE;
  SP_DEVICE_INTERFACE_DATA member{};
  member.cbSize = sizeof member;
  if (!setupApi.enumDeviceInterfaces(set, nullptr, &kInterfaceClass, 0, &member)) {
    setupApi.destroyDeviceInfoList(set);
    return INVALID_HANDLE_VALUE;
  }
  DWORD required = 0;
  setupApi.getDeviceInterfaceDetail(set, &member, nullptr, 0, &required, nullptr);
  auto* detail =
      static_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_A*>(HeapAlloc(GetProcessHeap(), 0, required));
  if (detail == nullptr) {
    setupApi.destroyDeviceInfoList(set);
    return INVALID_HANDLE_VALUE;
  }
  detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A);
  const BOOL found =
      setupApi.getDeviceInterfaceDetail(set, &member, detail, required, nullptr, nullptr);
  setupApi.destroyDeviceInfoList(set);
  HANDLE handle =
      found ? CreateFileA(detail->DevicePath, GENERIC_READ | GENERIC_WRITE,
                          FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr)
            : INVALID_HANDLE_VALUE;
  HeapFree(GetProcessHeap(), 0, detail);
  return handle;
}

unsigned extendedEax(unsigned* edx) {
  unsigned eax = 0, ebx = 0, ecx = 0;
  __cpuid(0x80000001u, eax, ebx, ecx, *edx);
  return eax;
}

bool hasLongMode() {
  unsigned edx = 0;
  extendedEax(&edx);
  return (edx & (1u << 29)) != 0;
}

struct Probe {
  HANDLE done = nullptr;
  unsigned family = 0;
};

DWORD WINAPI familyProbe(void* argument) {
  auto* probe = static_cast<Probe*>(argument);
  unsigned edx = 0;
  const unsigned eax = extendedEax(&edx);
  const unsigned base = (eax >> 8) & 0xF;
  probe->family = base == 0xF ? base + ((eax >> 20) & 0xFF) : base;
  SetEvent(probe->done);
  return 0;
}

// The family of logical processor 1, from a probe thread pinned to it.
unsigned processorFamily() {
  SYSTEM_INFO system;
  GetSystemInfo(&system);
  if (system.dwNumberOfProcessors < 1) return 0;
  DWORD_PTR processMask = 0, systemMask = 0;
  GetProcessAffinityMask(GetCurrentProcess(), &processMask, &systemMask);
  Probe probe;
  probe.done = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  HANDLE thread = CreateThread(nullptr, 0, familyProbe, &probe, CREATE_SUSPENDED, nullptr);
  const DWORD_PTR pinned = processMask & 1;
  SetThreadAffinityMask(thread, pinned);
  ResumeThread(thread);
  if (pinned == 1) WaitForSingleObjectEx(probe.done, INFINITE, FALSE);
  CloseHandle(probe.done);
  CloseHandle(thread);
  return probe.family;
}

[[noreturn]] void clocksScreen() {
  for (;;) {
    volatile std::uint64_t fid = readMsr(driver, 0xC0010042u);
    (void)fid;
    if (hasLongMode() && processorFamily() >= 15) {
      HANDLE link = openDriver();
      volatile std::uint32_t frequency = readPciConfig(link, 0, 24, 0, 0x88);
      (void)frequency;
      if (link != INVALID_HANDLE_VALUE) CloseHandle(link);
    }
    sendFrame();
    std::uint32_t word = 0;
    readButtons(&word);
  }
}

[[noreturn]] void titleScreen() {
  std::uint32_t word = 0;
  for (;;) {
    sendFrame();
    readButtons(&word);
    Sleep(100);
  }
}

[[noreturn]] void processorScreen() {
  std::uint32_t word = 0;
  for (;;) {
    volatile std::uint64_t vid = readMsr(driver, 0xC0010042u);
    (void)vid;
    sendFrame();
    for (int read = 0; read < 10; ++read) {
      readButtons(&word);
      Sleep(80);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  const char* screen = argc == 2 ? argv[1] : "";
  if (std::strcmp(screen, "clocks") != 0 && std::strcmp(screen, "title") != 0 &&
      std::strcmp(screen, "processor") != 0) {
    std::printf("usage: refresh-floor.exe clocks|title|processor\n");
    return 2;
  }
  if (!loadManager()) return fail("loading the LCD manager", GetLastError());
  if (std::uint32_t code = openDisplay()) return fail("opening the display", code);
  if (!loadSetupApi()) return fail("loading SetupAPI", GetLastError());
  driver = openDriver();
  if (driver == INVALID_HANDLE_VALUE) return fail("opening the driver", GetLastError());
  std::fflush(stdout);
  if (std::strcmp(screen, "clocks") == 0) clocksScreen();
  if (std::strcmp(screen, "title") == 0) titleScreen();
  processorScreen();
}
