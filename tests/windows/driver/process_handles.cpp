/*
 * Counts this process's handles by copying the system-wide handle table into a buffer and tallying
 * the entries whose owner is the current process id.
 */
#include "tests/windows/driver/process_handles.h"

// clang-format off
#include <windows.h>
#include <winternl.h>
// clang-format on

#include <vector>

namespace {

constexpr ULONG kSystemHandleInformation = 16;

// One entry of the SystemHandleInformation table.
struct HandleEntry {
  ULONG ownerPid;
  BYTE objectType;
  BYTE flags;
  USHORT value;
  PVOID object;
  ULONG access;
};

struct HandleTable {
  ULONG count;
  // Really count entries long: the single declared element only marks where they start in the
  // buffer.
  HandleEntry entries[1];
};

}  // namespace

long processHandleCount() {
  std::vector<unsigned char> buffer(1 << 16);
  for (;;) {
    ULONG needed = 0;
    const NTSTATUS status =
        NtQuerySystemInformation(static_cast<SYSTEM_INFORMATION_CLASS>(kSystemHandleInformation),
                                 buffer.data(), static_cast<ULONG>(buffer.size()), &needed);
    if (status == static_cast<NTSTATUS>(0xC0000004L)) {  // length mismatch: grow
      // Doubles from 64 KiB; 64 MiB is the last size tried, as the next doubling returns -1.
      buffer.resize(buffer.size() * 2);
      if (buffer.size() > (1u << 26)) return -1;
      continue;
    }
    if (status != 0) return -1;
    break;
  }
  const auto* table = reinterpret_cast<const HandleTable*>(buffer.data());
  const DWORD self = GetCurrentProcessId();
  long count = 0;
  for (ULONG i = 0; i < table->count; ++i) count += table->entries[i].ownerPid == self ? 1 : 0;
  return count;
}
