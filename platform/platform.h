// The one seam between the applet's logic and the outside world: operating
// system services and the processor's CPUID instruction. Two backends
// implement it, chosen at link time: platform/win32 (the real Windows API)
// and platform/emulated (a simulated machine for tests and the simulator).
//
// The functions keep the shape of the Windows calls they stand for, so the
// logic reads step for step like the platform calls it makes. Conventions:
// - Handles are opaque; 0 is "none" for every kind, including the cases where
//   Windows itself returns INVALID_HANDLE_VALUE.
// - Error codes are Windows system error codes, 0 for success.
#pragma once

#include <cstddef>
#include <cstdint>

#include "contracts/callconv.h"
#include "contracts/cpuid_output.h"
#include "contracts/guid.h"

namespace platform {

using Handle = std::uintptr_t;
constexpr Handle kNoHandle = 0;

// ---- Time ------------------------------------------------------------------

// Sleep: blocks the calling thread for `ms` milliseconds.
void pause(std::uint32_t ms);

// Milliseconds since an arbitrary start, monotonic.
std::uint64_t clockMs();

// ---- Registry --------------------------------------------------------------

constexpr std::uint32_t kKeyRead = 0x20019;

// RegOpenKeyExA under HKEY_LOCAL_MACHINE. Returns an error code.
std::uint32_t regOpenLocalMachineKey(const char* subKey, std::uint32_t options,
                                     std::uint32_t access, Handle* key);

// RegQueryValueExA of the key's default (unnamed) value. `size` holds the
// buffer size on entry and the value's size on return. The value's type is
// not reported. Returns an error code (234 when the buffer is too small).
std::uint32_t regQueryDefaultValue(Handle key, void* data, std::uint32_t* size);

// RegCloseKey.
void regCloseKey(Handle key);

// ---- Modules ---------------------------------------------------------------

// LoadLibraryA; 0 on failure.
Handle loadModule(const char* path);

// GetProcAddress; nullptr when the module has no such entry.
void* findModuleEntry(Handle module, const char* name);

// FreeLibrary.
void freeModule(Handle module);

// ---- Text in and out, process exit -----------------------------------------

// FormatMessageA with FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM
// for `code` in language `languageId`. On success stores a text allocated by
// the system in `*text` (release it with freeSystemMessage) and returns its
// length; on failure stores nullptr and returns 0.
std::uint32_t systemMessageText(std::uint32_t code, std::uint32_t languageId, char** text);

// LocalFree of a text from systemMessageText; nullptr is accepted.
void freeSystemMessage(char* text);

// printf to the process's standard output.
int printOut(const char* format, ...) __attribute__((format(printf, 1, 2)));

// getchar from the process's standard input; -1 at end of input.
int readInChar();

// exit: flushes standard output and ends the process.
[[noreturn]] void exitProcess(int status);

// MessageBoxA with no owner window; blocks until the box is closed. The button
// that closed it, 0 when no box could be shown.
std::int32_t messageBox(const char* text, const char* caption, std::uint32_t style);

// ---- Memory -----------------------------------------------------------------

// malloc: a block of `size` bytes, nullptr when none can be had.
void* allocateMemory(std::size_t size);

// free of a block from allocateMemory; nullptr is accepted.
void freeMemory(void* block);

// ---- Processors, threads and events ----------------------------------------

// GetSystemInfo: the number of logical processors.
std::uint32_t processorCount();

// GetProcessAffinityMask of the current process (the low 32 bits).
bool processAffinityMasks(std::uint32_t* processMask, std::uint32_t* systemMask);

// A thread's start routine, in the platform's thread calling convention.
using ThreadRoutine = std::uint32_t(EZR_WINAPI*)(void* argument);

// CreateThread with default security and stack size, suspended. 0 on failure.
Handle createSuspendedThread(ThreadRoutine routine, void* argument);

// SetThreadAffinityMask: returns the previous mask, 0 on failure.
std::uint32_t setThreadAffinityMask(Handle thread, std::uint32_t mask);

// ResumeThread: returns the previous suspend count, 0xFFFFFFFF on failure.
std::uint32_t resumeThread(Handle thread);

// CreateEventA: unnamed, manual-reset, not signalled. 0 on failure.
Handle createManualResetEvent();

// SetEvent.
bool setEvent(Handle event);

constexpr std::uint32_t kInfinite = 0xFFFFFFFF;
constexpr std::uint32_t kWaitObject0 = 0;
constexpr std::uint32_t kWaitTimeout = 258;
constexpr std::uint32_t kWaitFailed = 0xFFFFFFFF;

// WaitForSingleObjectEx, not alertable.
std::uint32_t waitForObject(Handle object, std::uint32_t limitMs);

// CloseHandle of a device, thread or event handle.
bool closeHandle(Handle handle);

// ---- Devices ---------------------------------------------------------------

using Guid = GuidRecord;

// Same layout as SP_DEVICE_INTERFACE_DATA (28 bytes in a 32-bit build).
struct DeviceInterfaceData {
  std::uint32_t size;
  Guid interfaceClass;
  std::uint32_t flags;
  std::uintptr_t reserved;
};

// Same layout as SP_DEVICE_INTERFACE_DETAIL_DATA_A: the size field, then the
// device path, NUL-terminated, running on past the end of the declared array.
struct DeviceInterfaceDetail {
  std::uint32_t size;
  char devicePath[1];
};

// The size that a DeviceInterfaceDetail's size field must hold: the fixed
// part of the record (5 in a 32-bit build).
std::uint32_t deviceInterfaceDetailFixedSize();

constexpr std::uint32_t kDigcfPresent = 0x02;
constexpr std::uint32_t kDigcfDeviceInterface = 0x10;

// SetupDiGetClassDevsA with no enumerator and no parent window. 0 for an
// invalid set.
Handle setupDiGetClassDevs(const Guid& interfaceClass, std::uint32_t flags);

// SetupDiEnumDeviceInterfaces with no device-information element.
bool setupDiEnumDeviceInterfaces(Handle set, const Guid& interfaceClass, std::uint32_t index,
                                 DeviceInterfaceData* data);

// SetupDiGetDeviceInterfaceDetailA with no device-information element.
// `detail` may be nullptr with size 0 to query the required size.
bool setupDiGetDeviceInterfaceDetail(Handle set, DeviceInterfaceData* data,
                                     DeviceInterfaceDetail* detail, std::uint32_t detailSize,
                                     std::uint32_t* requiredSize);

// SetupDiDestroyDeviceInfoList.
void setupDiDestroyDeviceInfoList(Handle set);

constexpr std::uint32_t kGenericReadWrite = 0xC0000000;
constexpr std::uint32_t kShareReadWrite = 3;
constexpr std::uint32_t kOpenExisting = 3;

// CreateFileA with no security attributes and no template. 0 on failure.
Handle createFile(const char* path, std::uint32_t access, std::uint32_t share,
                  std::uint32_t disposition, std::uint32_t flags);

// DeviceIoControl, synchronous (no overlapped structure).
bool deviceIoControl(Handle device, std::uint32_t code, void* in, std::uint32_t inSize, void* out,
                     std::uint32_t outSize, std::uint32_t* bytesReturned);

// ---- CPUID -----------------------------------------------------------------

using CpuidOutput = ::CpuidOutput;

// Whether bit 21 of the processor flags (the identification flag) can be
// inverted: the test for the CPUID instruction.
bool cpuidAvailable();

// Executes CPUID with eax = leaf (ecx = 0) on the calling thread's processor.
CpuidOutput cpuid(std::uint32_t leaf);

// Runs `body(context)` inside a structured exception guard whose filter
// accepts every exception. Returns true when the body ran to its end and
// false when a fault inside it was caught; the body is then left at the
// faulting point.
bool runGuarded(void (*body)(void* context), void* context);

}  // namespace platform
