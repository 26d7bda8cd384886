// The EZRTools device: SetupAPI enumeration of its interface, opening its
// path, and the system's side of its I/O control requests (the buffered
// transfer); the driver's answer is the contract's own.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "contracts/driver_answer.h"
#include "platform/emulated/internal.h"

namespace {

constexpr std::uint32_t kSpintActive = 0x1;
constexpr std::uint32_t kGenericRead = 0x80000000;
constexpr std::uint32_t kGenericWrite = 0x40000000;
constexpr std::uint32_t kGenericAll = 0x10000000;

bool sameGuid(const platform::Guid& a, const platform::Guid& b) {
  return a.data1 == b.data1 && a.data2 == b.data2 && a.data3 == b.data3 &&
         std::memcmp(a.data4, b.data4, sizeof a.data4) == 0;
}

// ASCII case folding, as device paths compare; inline, since every refresh opens the device.
char foldedCase(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool sameTextIgnoringCase(const char* a, const char* b) {
  for (; *a && *b; ++a, ++b)
    if (foldedCase(*a) != foldedCase(*b)) return false;
  return *a == *b;
}

constexpr std::uint32_t kShareRead = 0x1;
constexpr std::uint32_t kShareWrite = 0x2;
constexpr std::uint32_t kErrorInvalidFunction = 1;
constexpr std::uint32_t kErrorFileNotFound = 2;
constexpr std::uint32_t kErrorAccessDenied = 5;
constexpr std::uint32_t kErrorSharingViolation = 32;
constexpr std::uint32_t kErrorInvalidHandle = 6;
constexpr std::uint32_t kErrorInvalidParameter = 87;

struct DeviceSet : emulated::detail::Object {
  platform::Guid interfaceClass{};
  std::uint32_t flags = 0;
  std::vector<std::string> paths;  // the set's interfaces, member 0 first
};

// The token an enumerated interface record carries in its reserved field:
// the set and the member.
std::uintptr_t interfaceToken(platform::Handle set, std::uint32_t index) {
  return (set ^ 0x5A5A0000u) + (std::uintptr_t{index} << 24);
}

bool reads(std::uint32_t access) {
  return (access & (kGenericRead | kGenericAll | 0x1)) != 0;  // FILE_READ_DATA
}
bool writes(std::uint32_t access) {
  return (access & (kGenericWrite | kGenericAll | 0x2 | 0x4)) != 0;  // FILE_WRITE/APPEND_DATA
}

// An open handle of the device, with what it asked for and what it shares.
struct OpenDevice;
std::mutex openDevicesMutex;
std::vector<const OpenDevice*> openDevices;

struct OpenDevice : emulated::detail::Object {
  std::uint32_t access = 0;
  std::uint32_t share = 0;
  OpenDevice(std::uint32_t a, std::uint32_t s) : access(a), share(s) {
    std::lock_guard lock(openDevicesMutex);
    openDevices.push_back(this);
  }
  ~OpenDevice() override {
    std::lock_guard lock(openDevicesMutex);
    std::erase(openDevices, this);
  }
};

// Windows' rule between opens of one object: each open's access must be
// shared by every other open, both ways round.
bool sharingAllows(std::uint32_t access, std::uint32_t share) {
  std::lock_guard lock(openDevicesMutex);
  for (const OpenDevice* other : openDevices) {
    if ((reads(access) && !(other->share & kShareRead)) ||
        (writes(access) && !(other->share & kShareWrite)) ||
        (reads(other->access) && !(share & kShareRead)) ||
        (writes(other->access) && !(share & kShareWrite)))
      return false;
  }
  return true;
}

// The registers the driver answers from: the machine's own.
int readMachineMsr(void* machine, std::uint32_t index, std::uint64_t* value) {
  emulated::Machine& m = *static_cast<emulated::Machine*>(machine);
  std::lock_guard lock(m.impl().logMutex);
  const auto it = m.msrs.find(index);
  if (it == m.msrs.end()) return 0;
  *value = it->second;
  return 1;
}

int readMachinePciConfig(void* machine, std::uint8_t bus, std::uint8_t device,
                         std::uint8_t function, std::uint8_t offset, std::uint32_t* value) {
  emulated::Machine& m = *static_cast<emulated::Machine*>(machine);
  std::lock_guard lock(m.impl().logMutex);
  const auto it = m.pciConfig.find(emulated::PciAddress{bus, device, function, offset});
  if (it == m.pciConfig.end()) return 0;
  *value = it->second;
  return 1;
}

}  // namespace

namespace emulated {

std::string toolsInterfacePath(const std::string& instance) {
  return "\\\\?\\root#ezrtools#" + instance + "#" EZR_TOOLS_INTERFACE_CLASS_TEXT;
}

}  // namespace emulated

namespace platform {

std::uint32_t deviceInterfaceDetailFixedSize() {
  // SetupAPI packs its records to 1 byte in 32-bit builds (5: the size field
  // and one character) and to 8 in 64-bit builds (8: the record's size).
  if constexpr (sizeof(void*) == 8)
    return static_cast<std::uint32_t>(sizeof(DeviceInterfaceDetail));
  else
    return static_cast<std::uint32_t>(offsetof(DeviceInterfaceDetail, devicePath) + 1);
}

Handle setupDiGetClassDevs(const Guid& interfaceClass, std::uint32_t flags) {
  emulated::Machine& m = emulated::machine();
  auto set = std::make_shared<DeviceSet>();
  set->interfaceClass = interfaceClass;
  set->flags = flags;
  {
    std::lock_guard lock(m.impl().logMutex);
    emulated::detail::appendRecord(m.deviceSetCalls,
                                   emulated::DeviceSetCall{interfaceClass, flags});
  }
  if ((flags & kDigcfDeviceInterface) != 0 && sameGuid(interfaceClass, kToolsInterfaceClass)) {
    // Registered interfaces whose device is gone come first, and only when
    // the caller did not ask for present devices alone. The driver's own
    // interface is registered while it is installed (present, or present but
    // not openable); an absent driver has none.
    if ((flags & kDigcfPresent) == 0) set->paths = m.staleToolsInterfaces;
    if (m.driver != emulated::DriverState::absent) set->paths.push_back(emulated::kToolsDevicePath);
  }
  return emulated::detail::addHandle(emulated::HandleKind::deviceSet, std::move(set));
}

bool setupDiEnumDeviceInterfaces(Handle set, const Guid& interfaceClass, std::uint32_t index,
                                 DeviceInterfaceData* data) {
  auto devices = emulated::detail::find<DeviceSet>(set, emulated::HandleKind::deviceSet);
  if (!devices || data == nullptr) return false;                // ERROR_INVALID_HANDLE / PARAMETER
  if (data->size != sizeof(DeviceInterfaceData)) return false;  // ERROR_INVALID_USER_BUFFER
  if (index >= devices->paths.size() || !sameGuid(interfaceClass, devices->interfaceClass))
    return false;  // ERROR_NO_MORE_ITEMS
  data->interfaceClass = interfaceClass;
  data->flags = kSpintActive;
  data->reserved = interfaceToken(set, index);
  return true;
}

bool setupDiGetDeviceInterfaceDetail(Handle set, DeviceInterfaceData* data,
                                     DeviceInterfaceDetail* detail, std::uint32_t detailSize,
                                     std::uint32_t* requiredSize) {
  auto devices = emulated::detail::find<DeviceSet>(set, emulated::HandleKind::deviceSet);
  if (!devices || data == nullptr) return false;
  if (data->size != sizeof(DeviceInterfaceData)) return false;  // ERROR_INVALID_USER_BUFFER
  const std::string* path = nullptr;
  for (std::uint32_t i = 0; i < devices->paths.size(); ++i)
    if (data->reserved == interfaceToken(set, i)) path = &devices->paths[i];
  if (path == nullptr) return false;  // not an interface of this set
  const std::uint32_t fixed = deviceInterfaceDetailFixedSize();
  const auto pathLength = static_cast<std::uint32_t>(path->size());
  // The path's place in the record and the path with its NUL, as Windows
  // counts it (in a 64-bit build less than the fixed part plus the path).
  const std::uint32_t needed =
      static_cast<std::uint32_t>(offsetof(DeviceInterfaceDetail, devicePath)) + pathLength + 1;
  if (detail == nullptr) {
    if (detailSize != 0) return false;  // ERROR_INVALID_USER_BUFFER
    if (requiredSize) *requiredSize = needed;
    return false;  // ERROR_INSUFFICIENT_BUFFER
  }
  if (detailSize < fixed || detail->size != fixed) return false;  // ERROR_INVALID_USER_BUFFER
  if (detailSize < needed) {
    if (requiredSize) *requiredSize = needed;
    return false;  // ERROR_INSUFFICIENT_BUFFER
  }
  if (emulated::machine().fails(emulated::FailPoint::interfaceDetail)) return false;
  std::memcpy(detail->devicePath, path->c_str(), pathLength + 1);
  if (requiredSize) *requiredSize = needed;
  return true;
}

void setupDiDestroyDeviceInfoList(Handle set) {
  std::shared_ptr<emulated::detail::Object> object;
  emulated::detail::takeHandle(set, emulated::HandleKind::deviceSet, &object);
}

namespace {

Handle openDevice(const char* path, std::uint32_t access, std::uint32_t share,
                  std::uint32_t disposition, std::uint32_t* error) {
  if (path == nullptr || !sameTextIgnoringCase(path, emulated::kToolsDevicePath) ||
      emulated::machine().driver != emulated::DriverState::present) {
    *error = kErrorFileNotFound;
    return kNoHandle;
  }
  const bool readWrite = (access & kGenericAll) != 0 || (access & (kGenericRead | kGenericWrite)) ==
                                                            (kGenericRead | kGenericWrite);
  if (disposition != kOpenExisting) {
    *error = kErrorInvalidParameter;
    return kNoHandle;
  }
  if (!readWrite) {
    *error = kErrorAccessDenied;
    return kNoHandle;
  }
  if (!sharingAllows(access, share)) {
    *error = kErrorSharingViolation;
    return kNoHandle;
  }
  *error = 0;
  return emulated::detail::addHandle(emulated::HandleKind::device,
                                     std::make_shared<OpenDevice>(access, share));
}

}  // namespace

Handle createFile(const char* path, std::uint32_t access, std::uint32_t share,
                  std::uint32_t disposition, std::uint32_t flags) {
  emulated::DeviceOpenCall call;
  call.path = path != nullptr ? path : "";
  call.access = access;
  call.share = share;
  call.disposition = disposition;
  call.flags = flags;
  call.result = openDevice(path, access, share, disposition, &call.error);
  const Handle result = call.result;
  emulated::Machine& m = emulated::machine();
  std::lock_guard lock(m.impl().logMutex);
  emulated::detail::appendRecord(m.deviceOpens, std::move(call));
  return result;
}

bool deviceIoControl(Handle device, std::uint32_t code, void* in, std::uint32_t inSize, void* out,
                     std::uint32_t outSize, std::uint32_t* bytesReturned) {
  emulated::Machine& m = emulated::machine();
  emulated::DriverRequest request;
  request.code = code;
  request.inSize = inSize;
  request.outSize = outSize;
  request.device = device;
  request.validHandle = m.kindOf(device) == emulated::HandleKind::device;
  if (in != nullptr && inSize != 0) {
    const auto* bytes = static_cast<const std::uint8_t*>(in);
    request.inBytes.assign(bytes, bytes + inSize);
  }

  // Buffered transfer: the system copies the input into a buffer of its own,
  // the driver answers into it, and the output size goes back to `out`.
  // The driver's requests fit a small buffer on the stack; larger ones get one of their own.
  std::array<std::uint8_t, 64> smallBuffer{};
  std::vector<std::uint8_t> largeBuffer;
  std::uint8_t* system = smallBuffer.data();
  if (const std::size_t size = std::max(inSize, outSize); size > smallBuffer.size()) {
    largeBuffer.assign(size, 0);
    system = largeBuffer.data();
  }
  std::copy(request.inBytes.begin(), request.inBytes.end(), system);
  std::uint32_t answered = 0;
  bool accepted = false;
  // A driver made absent or unopenable after the device was opened answers
  // nothing any more.
  const bool driverServes = m.driver == emulated::DriverState::present;
  if (request.validHandle && driverServes && bytesReturned != nullptr && in != nullptr &&
      out != nullptr) {
    const EzrToolsRegisters registers = {&m, readMachineMsr, readMachinePciConfig};
    switch (ezrToolsAnswer(code, inSize, outSize, system, &registers)) {
      case EZR_TOOLS_ANSWERED:
        answered = outSize;
        accepted = true;
        break;
      case EZR_TOOLS_INVALID_PARAMETER:
        request.error = kErrorInvalidParameter;
        break;
      case EZR_TOOLS_INVALID_REQUEST:
        request.error = kErrorInvalidFunction;
        break;
    }
  } else if (!request.validHandle) {
    request.error = kErrorInvalidHandle;
  }
  if (accepted) std::memcpy(out, system, outSize);
  if (bytesReturned != nullptr) *bytesReturned = answered;
  if (out != nullptr && outSize != 0) {
    const auto* bytes = static_cast<const std::uint8_t*>(out);
    request.outBytes.assign(bytes, bytes + outSize);
  }
  request.accepted = accepted;
  {
    std::lock_guard lock(m.impl().logMutex);
    emulated::detail::appendRecord(m.driverRequests, std::move(request));
  }
  return accepted;
}

}  // namespace platform
