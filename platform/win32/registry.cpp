// Registry reads under HKEY_LOCAL_MACHINE.
#include "platform/win32/win32.h"

namespace platform {

std::uint32_t regOpenLocalMachineKey(const char* subKey, std::uint32_t options,
                                     std::uint32_t access, Handle* key) {
  HKEY opened = nullptr;
  const LONG status = RegOpenKeyExA(HKEY_LOCAL_MACHINE, subKey, options, access, &opened);
  *key = status == ERROR_SUCCESS ? reinterpret_cast<Handle>(opened) : kNoHandle;
  // Registry functions return their error code directly, 0 for success, so the caller needs no
  // GetLastError.
  return static_cast<std::uint32_t>(status);
}

std::uint32_t regQueryDefaultValue(Handle key, void* data, std::uint32_t* size) {
  DWORD bytes = *size;
  // A null value name selects the key's default value. The size goes in as the buffer's capacity
  // and comes out as the byte count; when the buffer is too small, the status is ERROR_MORE_DATA
  // and the count is what is needed.
  const LONG status = RegQueryValueExA(reinterpret_cast<HKEY>(key), nullptr, nullptr, nullptr,
                                       static_cast<BYTE*>(data), &bytes);
  *size = bytes;
  return static_cast<std::uint32_t>(status);
}

void regCloseKey(Handle key) { RegCloseKey(reinterpret_cast<HKEY>(key)); }

}  // namespace platform
