#include "standins/driver/driver_parameters.h"

#include <windows.h>

#include <cstdio>
#include <utility>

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

}  // namespace

std::uint32_t writeDriverProfile(const machine_profile::ProfileDescription& profile) {
  Key key;
  if (LSTATUS status = openParameters(key); status != ERROR_SUCCESS) return status;

  // Values of an earlier profile must not survive into this one.
  std::vector<std::string> stale;
  char name[256];
  for (DWORD i = 0;; ++i) {
    DWORD length = sizeof name;
    if (RegEnumValueA(key.handle, i, name, &length, nullptr, nullptr, nullptr, nullptr) !=
        ERROR_SUCCESS)
      break;
    const std::string value(name, length);
    if (value.rfind("msr-", 0) == 0 || value.rfind("pci-", 0) == 0) stale.push_back(value);
  }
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
  DWORD type = 0;
  DWORD size = 0;
  if (RegQueryValueExA(key.handle, "log", nullptr, &type, nullptr, &size) != ERROR_SUCCESS ||
      type != REG_MULTI_SZ)
    return lines;
  std::string data(size + 2, '\0');
  if (RegQueryValueExA(key.handle, "log", nullptr, &type, reinterpret_cast<BYTE*>(data.data()),
                       &size) != ERROR_SUCCESS)
    return lines;
  data.resize(size);
  std::size_t start = 0;
  while (start < data.size()) {
    const std::size_t end = data.find('\0', start);
    const std::string line = data.substr(start, end - start);
    if (line.empty()) break;
    lines.push_back(line);
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return lines;
}

std::uint32_t clearDriverLog() {
  Key key;
  if (LSTATUS status = openParameters(key); status != ERROR_SUCCESS) return status;
  LSTATUS status = RegDeleteValueA(key.handle, "log");
  return status == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : status;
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
