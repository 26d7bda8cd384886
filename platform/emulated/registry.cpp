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

// What a standard user may ask for under HKEY_LOCAL_MACHINE: reading
// (KEY_QUERY_VALUE, KEY_ENUMERATE_SUB_KEYS, KEY_NOTIFY, READ_CONTROL), the
// view flags KEY_WOW64_64KEY and KEY_WOW64_32KEY, SYNCHRONIZE, GENERIC_READ,
// GENERIC_EXECUTE and MAXIMUM_ALLOWED (which then grants reading). Anything
// else (setting values, making keys or links, DELETE, WRITE_DAC, WRITE_OWNER,
// GENERIC_WRITE, GENERIC_ALL, ...) is refused with 5.
constexpr std::uint32_t kStandardUserRights = 0x0001 | 0x0008 | 0x0010 | 0x20000 | 0x0100 | 0x0200 |
                                              0x100000 | 0x80000000 | 0x20000000 | 0x02000000;

// Rights that allow reading a value: KEY_QUERY_VALUE, GENERIC_READ,
// GENERIC_EXECUTE, MAXIMUM_ALLOWED.
constexpr std::uint32_t kQueryRights = 0x0001 | 0x80000000 | 0x20000000 | 0x02000000;

// The only option that opening accepts: REG_OPTION_OPEN_LINK. The options of
// key creation (volatile, backup/restore, ...) are refused with 87.
constexpr std::uint32_t kOpenOptions = 0x8;

struct OpenKey : emulated::detail::Object {
  std::string path;
  std::uint32_t access = 0;
};

void record(emulated::RegistryCall call) {
  emulated::Machine& m = emulated::machine();
  std::lock_guard lock(m.impl().logMutex);
  emulated::detail::appendRecord(m.registryCalls, std::move(call));
}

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
bool keyExists(const emulated::Machine& m, const std::string& path) {
  if (path.empty()) return true;  // HKEY_LOCAL_MACHINE itself
  if (m.registry.count(path)) return true;
  const std::string prefix = path + "\\";
  return std::any_of(m.registry.begin(), m.registry.end(), [&](const auto& entry) {
    return startsWithIgnoringCase(entry.first, prefix);
  });
}

}  // namespace

namespace platform {

namespace {

std::uint32_t openKey(const std::string& path, std::uint32_t options, std::uint32_t access,
                      Handle* key) {
  if (key == nullptr) return kErrorInvalidParameter;
  *key = kNoHandle;
  if ((options & ~kOpenOptions) != 0) return kErrorInvalidParameter;
  emulated::Machine& m = emulated::machine();
  {
    std::lock_guard lock(m.impl().logMutex);
    if (!keyExists(m, path)) return kErrorFileNotFound;
  }
  if ((access & ~kStandardUserRights) != 0) return kErrorAccessDenied;
  auto open = std::make_shared<OpenKey>();
  open->path = path;
  open->access = access;
  *key = emulated::detail::addHandle(emulated::HandleKind::registryKey, std::move(open));
  return kErrorSuccess;
}

std::uint32_t queryDefault(Handle key, void* data, std::uint32_t* size) {
  auto open = emulated::detail::find<OpenKey>(key, emulated::HandleKind::registryKey);
  if (!open) return kErrorInvalidHandle;
  if ((open->access & kQueryRights) == 0) return kErrorAccessDenied;
  if (size == nullptr && data != nullptr) return kErrorInvalidParameter;
  emulated::Machine& m = emulated::machine();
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

}  // namespace

std::uint32_t regOpenLocalMachineKey(const char* subKey, std::uint32_t options,
                                     std::uint32_t access, Handle* key) {
  emulated::RegistryCall call;
  call.op = emulated::RegistryCall::Op::open;
  call.subKey = subKey ? subKey : "";
  call.options = options;
  call.access = access;
  call.result = openKey(normalise(subKey), options, access, key);
  if (key != nullptr) call.key = *key;
  const std::uint32_t result = call.result;
  record(std::move(call));
  return result;
}

std::uint32_t regQueryDefaultValue(Handle key, void* data, std::uint32_t* size) {
  emulated::RegistryCall call;
  call.op = emulated::RegistryCall::Op::query;
  call.key = key;
  call.withBuffer = data != nullptr;
  call.bufferSize = size != nullptr ? *size : 0;
  call.result = queryDefault(key, data, size);
  const std::uint32_t result = call.result;
  record(std::move(call));
  return result;
}

void regCloseKey(Handle key) {
  std::shared_ptr<emulated::detail::Object> object;
  emulated::RegistryCall call;
  call.op = emulated::RegistryCall::Op::close;
  call.key = key;
  call.result = emulated::detail::takeHandle(key, emulated::HandleKind::registryKey, &object)
                    ? kErrorSuccess
                    : kErrorInvalidHandle;
  record(std::move(call));
}

}  // namespace platform
