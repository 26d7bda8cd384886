/*
 * Writes and deletes the HKLM key that holds the server module's path, handing the registry status
 * back as a plain number.
 */
#include "standins/driver/manager_registration.h"

#include <windows.h>

#include "contracts/lcd_abi.h"

std::uint32_t registerLcdManager(const std::string& modulePath) {
  HKEY key = nullptr;
  LSTATUS status = RegCreateKeyExA(HKEY_LOCAL_MACHINE, lcd_abi::kServerKey, 0, nullptr,
                                   REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr, &key, nullptr);
  if (status != ERROR_SUCCESS) return static_cast<std::uint32_t>(status);
  // With its NUL, as the client reads the value up to the first one.
  status =
      RegSetValueExA(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(modulePath.c_str()),
                     static_cast<DWORD>(modulePath.size() + 1));
  // The key is closed even after a failed write, and the write's status is what the caller gets.
  RegCloseKey(key);
  return static_cast<std::uint32_t>(status);
}

std::uint32_t unregisterLcdManager() {
  // RegDeleteKeyA refuses a key with subkeys.
  const LSTATUS status = RegDeleteKeyA(HKEY_LOCAL_MACHINE, lcd_abi::kServerKey);
  return status == ERROR_FILE_NOT_FOUND ? 0 : static_cast<std::uint32_t>(status);
}
