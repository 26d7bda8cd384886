// Processors, threads, events, waits and handles.
#include "platform/win32/win32.h"

namespace platform {

using win32::fromHandle;
using win32::toHandle;

std::uint32_t processorCount() {
  SYSTEM_INFO info{};
  GetSystemInfo(&info);
  return info.dwNumberOfProcessors;
}

bool processAffinityMasks(std::uint32_t* processMask, std::uint32_t* systemMask) {
  DWORD_PTR process = 0;
  DWORD_PTR system = 0;
  if (!GetProcessAffinityMask(GetCurrentProcess(), &process, &system)) return false;
  *processMask = static_cast<std::uint32_t>(process);
  *systemMask = static_cast<std::uint32_t>(system);
  return true;
}

Handle createSuspendedThread(ThreadRoutine routine, void* argument) {
  // Same calling convention and argument; only the integer type of the result
  // is spelled differently (DWORD), hence the detour through a generic pointer.
  const auto start =
      reinterpret_cast<LPTHREAD_START_ROUTINE>(reinterpret_cast<void (*)()>(routine));
  return fromHandle(CreateThread(nullptr, 0, start, argument, CREATE_SUSPENDED, nullptr));
}

std::uint32_t setThreadAffinityMask(Handle thread, std::uint32_t mask) {
  return static_cast<std::uint32_t>(SetThreadAffinityMask(toHandle(thread), mask));
}

std::uint32_t resumeThread(Handle thread) { return ResumeThread(toHandle(thread)); }

Handle createManualResetEvent() { return fromHandle(CreateEventA(nullptr, TRUE, FALSE, nullptr)); }

bool setEvent(Handle event) { return SetEvent(toHandle(event)) != 0; }

std::uint32_t waitForObject(Handle object, std::uint32_t limitMs) {
  return WaitForSingleObjectEx(toHandle(object), limitMs, FALSE);
}

bool closeHandle(Handle handle) { return CloseHandle(toHandle(handle)) != 0; }

}  // namespace platform
