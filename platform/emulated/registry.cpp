// The registry under HKEY_LOCAL_MACHINE: key paths and their default values.
#include <algorithm>
#include <cctype>
#include <cstring>

#include "platform/emulated/internal.h"

namespace {

constexpr std::uint32_t kErrorSuccess = 0;
constexpr std::uint32_t kErrorFileNotFound = 2;
constexpr std::uint32_t kErrorAccessDenied = 5;
constexpr std::uint32_t kErrorInvalidHandle = 6;
constexpr std::uint32_t kErrorInvalidParameter = 87;
constexpr std::uint32_t kErrorMoreData = 234;

// Rights that allow reading a value: KEY_QUERY_VALUE, GENERIC_READ,
// GENERIC_ALL, MAXIMUM_ALLOWED.
constexpr std::uint32_t kQueryRights = 0x0001 | 0x80000000 | 0x10000000 | 0x02000000;

struct OpenKey : emu::detail::Object {
  std::string path;
};

std::string normalise(const char* subKey) {
  std::string path = subKey ? subKey : "";
  while (!path.empty() && path.back() == '\\') path.pop_back();
  return path;
}

bool startsWithIgnoringCase(const std::string& text, const std::string& prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(text[i])) !=
        std::tolower(static_cast<unsigned char>(prefix[i])))
      return false;
  return true;
}

// A key exists when it is in the table or is the parent of one that is.
bool keyExists(const emu::Machine& m, const std::string& path) {
  if (path.empty()) return true;  // HKEY_LOCAL_MACHINE itself
  if (m.registry.count(path)) return true;
  const std::string prefix = path + "\\";
  return std::any_of(m.registry.begin(), m.registry.end(), [&](const auto& entry) {
    return startsWithIgnoringCase(entry.first, prefix);
  });
}

}  // namespace

namespace platform {

std::uint32_t regOpenLocalMachineKey(const char* subKey, std::uint32_t /*options*/,
                                     std::uint32_t access, Handle* key) {
  if (key == nullptr) return kErrorInvalidParameter;
  *key = kNoHandle;
  emu::Machine& m = emu::machine();
  const std::string path = normalise(subKey);
  {
    std::lock_guard lock(m.impl().logMutex);
    if (!keyExists(m, path)) return kErrorFileNotFound;
  }
  if ((access & kQueryRights) == 0) return kErrorAccessDenied;
  auto open = std::make_shared<OpenKey>();
  open->path = path;
  *key = emu::detail::addHandle(emu::HandleKind::registryKey, std::move(open));
  return kErrorSuccess;
}

std::uint32_t regQueryDefaultValue(Handle key, void* data, std::uint32_t* size) {
  auto open = emu::detail::find<OpenKey>(key, emu::HandleKind::registryKey);
  if (!open) return kErrorInvalidHandle;
  if (size == nullptr && data != nullptr) return kErrorInvalidParameter;
  emu::Machine& m = emu::machine();
  std::lock_guard lock(m.impl().logMutex);
  auto it = m.registry.find(open->path);
  if (it == m.registry.end() || !it->second) return kErrorFileNotFound;
  const std::vector<std::uint8_t>& value = *it->second;
  const auto needed = static_cast<std::uint32_t>(value.size());
  if (size == nullptr) return kErrorSuccess;  // only asked whether it exists
  if (data == nullptr) {
    *size = needed;
    return kErrorSuccess;
  }
  if (*size < needed) {
    *size = needed;
    return kErrorMoreData;
  }
  if (needed != 0) std::memcpy(data, value.data(), needed);
  *size = needed;
  return kErrorSuccess;
}

void regCloseKey(Handle key) {
  std::shared_ptr<emu::detail::Object> object;
  emu::detail::takeHandle(key, emu::HandleKind::registryKey, &object);
}

}  // namespace platform
