#include "standins/driver/driver_parameters.h"

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

struct Key {
  HKEY handle = nullptr;
  ~Key() {
    if (handle) RegCloseKey(handle);
  }
};

LSTATUS openParameters(Key& key) {
  return RegCreateKeyExA(HKEY_LOCAL_MACHINE, kTestDriverParametersKey, 0, nullptr,
                         REG_OPTION_NON_VOLATILE, KEY_READ | KEY_WRITE, nullptr, &key.handle,
                         nullptr);
}

// The names of the key's values that `wanted` takes.
template <typename Wanted>
std::vector<std::string> valueNames(const Key& key, Wanted wanted) {
  std::vector<std::string> names;
  char name[256];
  for (DWORD i = 0;; ++i) {
    DWORD length = sizeof name;
    if (RegEnumValueA(key.handle, i, name, &length, nullptr, nullptr, nullptr, nullptr) !=
        ERROR_SUCCESS)
      break;
    std::string value(name, length);
    if (wanted(value)) names.push_back(std::move(value));
  }
  return names;
}

}  // namespace

std::uint32_t writeDriverProfile(const machine_profile::ProfileDescription& profile) {
  Key key;
  if (LSTATUS status = openParameters(key); status != ERROR_SUCCESS) return status;

  // Values of an earlier profile must not survive into this one.
  const std::vector<std::string> stale = valueNames(key, [](const std::string& value) {
    return value.rfind("msr-", 0) == 0 || value.rfind("pci-", 0) == 0;
  });
  for (const auto& value : stale) RegDeleteValueA(key.handle, value.c_str());

  for (const auto& [index, msrValue] : profile.msrs) {
    const std::uint64_t value = msrValue;
    if (LSTATUS status = RegSetValueExA(key.handle, msrValueName(index).c_str(), 0, REG_QWORD,
                                        reinterpret_cast<const BYTE*>(&value), sizeof value);
        status != ERROR_SUCCESS)
      return status;
  }
  for (const auto& [pci, pciValue] : profile.pci) {
    const DWORD value = pciValue;
    if (LSTATUS status = RegSetValueExA(
            key.handle, pciValueName(pci.bus, pci.device, pci.function, pci.offset).c_str(), 0,
            REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
        status != ERROR_SUCCESS)
      return status;
  }
  return ERROR_SUCCESS;
}

std::vector<std::string> readDriverLog() {
  std::vector<std::string> lines;
  Key key;
  if (openParameters(key) != ERROR_SUCCESS) return lines;
  DWORD count = 0;
  DWORD size = sizeof count;
  if (RegQueryValueExA(key.handle, "log-lines", nullptr, nullptr, reinterpret_cast<BYTE*>(&count),
                       &size) != ERROR_SUCCESS)
    return lines;
  for (DWORD i = 0; i < count; ++i) {
    const std::string name = "log-" + std::to_string(i);
    char line[512];
    DWORD length = sizeof line;
    DWORD type = 0;
    if (RegQueryValueExA(key.handle, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(line),
                         &length) != ERROR_SUCCESS ||
        type != REG_SZ)
      break;
    lines.emplace_back(line, strnlen(line, length));
  }
  return lines;
}

std::uint32_t clearDriverLog() {
  Key key;
  if (LSTATUS status = openParameters(key); status != ERROR_SUCCESS) return status;
  // The lines first, then their count: a request logged in between is past the
  // count, never read, and overwritten later.
  const std::vector<std::string> lines = valueNames(key, [](const std::string& value) {
    return value.rfind("log-", 0) == 0 &&
           value.find_first_not_of("0123456789", 4) == std::string::npos;
  });
  for (const auto& value : lines) {
    if (LSTATUS status = RegDeleteValueA(key.handle, value.c_str()); status != ERROR_SUCCESS)
      return status;
  }
  LSTATUS status = RegDeleteValueA(key.handle, "log-lines");
  return status == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : status;
}

std::uint32_t setDriverLogging(bool on) {
  Key key;
  if (LSTATUS status = openParameters(key); status != ERROR_SUCCESS) return status;
  const DWORD off = on ? 0 : 1;
  return RegSetValueExA(key.handle, "log-off", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&off),
                        sizeof off);
}

bool waitForSettledDriverLog(int opens) {
  std::vector<std::string> last;
  int unchanged = 0;
  for (int i = 0; i < 200; ++i) {
    std::vector<std::string> log = readDriverLog();
    int opened = 0;
    int closed = 0;
    for (const auto& line : log) {
      opened += line == "open accepted" ? 1 : 0;
      closed += line == "close" ? 1 : 0;
    }
    unchanged = log == last ? unchanged + 1 : 0;
    if (opened >= opens && opened == closed && unchanged >= 3) return true;
    last = std::move(log);
    Sleep(100);
  }
  return false;
}

std::string msrValueName(std::uint32_t index) {
  char name[32];
  std::snprintf(name, sizeof name, "msr-%x", static_cast<unsigned>(index));
  return name;
}

std::string pciValueName(std::uint8_t bus, std::uint8_t device, std::uint8_t function,
                         std::uint8_t offset) {
  char name[32];
  std::snprintf(name, sizeof name, "pci-%u-%u-%u-%x", static_cast<unsigned>(bus),
                static_cast<unsigned>(device), static_cast<unsigned>(function),
                static_cast<unsigned>(offset));
  return name;
}
