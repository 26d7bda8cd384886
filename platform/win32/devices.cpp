// Device-interface enumeration, device handles and I/O control.
#include <cstddef>

#include "platform/win32/win32.h"

namespace platform {

// The functions below cast pointers between the seam's structures and the system's without
// copying, so size and field offsets must agree exactly; a mismatch stops the build here instead
// of corrupting memory at run time.
static_assert(sizeof(Guid) == sizeof(GUID));
static_assert(offsetof(Guid, data1) == offsetof(GUID, Data1));
static_assert(offsetof(Guid, data2) == offsetof(GUID, Data2));
static_assert(offsetof(Guid, data3) == offsetof(GUID, Data3));
static_assert(offsetof(Guid, data4) == offsetof(GUID, Data4));

static_assert(sizeof(DeviceInterfaceData) == sizeof(SP_DEVICE_INTERFACE_DATA));
static_assert(offsetof(DeviceInterfaceData, size) == offsetof(SP_DEVICE_INTERFACE_DATA, cbSize));
static_assert(offsetof(DeviceInterfaceData, interfaceClass) ==
              offsetof(SP_DEVICE_INTERFACE_DATA, InterfaceClassGuid));
static_assert(offsetof(DeviceInterfaceData, flags) == offsetof(SP_DEVICE_INTERFACE_DATA, Flags));
static_assert(offsetof(DeviceInterfaceData, reserved) ==
              offsetof(SP_DEVICE_INTERFACE_DATA, Reserved));
#if defined(__i386__)
// On 32-bit: 4 bytes of size, 16 of GUID, 4 of flags and 4 of the pointer-sized reserved field
// make 28.
static_assert(sizeof(DeviceInterfaceData) == 28);
// Here setupapi.h packs to single bytes: a 4-byte cbSize and one path character, with no padding,
// make 5.
static_assert(sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A) == 5);
#endif

static_assert(offsetof(DeviceInterfaceDetail, size) ==
              offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_A, cbSize));
static_assert(offsetof(DeviceInterfaceDetail, devicePath) ==
              offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_A, DevicePath));

namespace {
const GUID* toGuid(const Guid& guid) { return reinterpret_cast<const GUID*>(&guid); }
}  // namespace

// SetupAPI expects this fixed size in the detail structure's size field, not the length of the
// whole buffer, and rejects the call otherwise.
std::uint32_t deviceInterfaceDetailFixedSize() { return sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A); }

Handle setupDiGetClassDevs(const Guid& interfaceClass, std::uint32_t flags) {
  // SetupAPI reports failure as INVALID_HANDLE_VALUE, which becomes kNoHandle. A valid set has to
  // be released through setupDiDestroyDeviceInfoList, not closeHandle.
  return win32::fromFileHandle(
      SetupDiGetClassDevsA(toGuid(interfaceClass), nullptr, nullptr, flags));
}

bool setupDiEnumDeviceInterfaces(Handle set, const Guid& interfaceClass, std::uint32_t index,
                                 DeviceInterfaceData* data) {
  // The caller sets data->size beforehand and counts index up from 0; false means either the end
  // of the list or an error.
  return SetupDiEnumDeviceInterfaces(reinterpret_cast<HDEVINFO>(set), nullptr,
                                     toGuid(interfaceClass), index,
                                     reinterpret_cast<SP_DEVICE_INTERFACE_DATA*>(data)) != 0;
}

bool setupDiGetDeviceInterfaceDetail(Handle set, DeviceInterfaceData* data,
                                     DeviceInterfaceDetail* detail, std::uint32_t detailSize,
                                     std::uint32_t* requiredSize) {
  DWORD required = 0;
  // Meant for two calls: with a null detail and size 0 it fails but still yields the required
  // size, and a second call with a buffer that large fetches the path. That is why the size is
  // handed back even when the result is false.
  const BOOL done = SetupDiGetDeviceInterfaceDetailA(
      reinterpret_cast<HDEVINFO>(set), reinterpret_cast<SP_DEVICE_INTERFACE_DATA*>(data),
      reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_A*>(detail), detailSize, &required, nullptr);
  if (requiredSize != nullptr) *requiredSize = required;
  return done != 0;
}

void setupDiDestroyDeviceInfoList(Handle set) {
  SetupDiDestroyDeviceInfoList(reinterpret_cast<HDEVINFO>(set));
}

Handle createFile(const char* path, std::uint32_t access, std::uint32_t share,
                  std::uint32_t disposition, std::uint32_t flags) {
  return win32::fromFileHandle(
      CreateFileA(path, access, share, nullptr, disposition, flags, nullptr));
}

bool deviceIoControl(Handle device, std::uint32_t code, void* in, std::uint32_t inSize, void* out,
                     std::uint32_t outSize, std::uint32_t* bytesReturned) {
  // Without an overlapped structure the system needs somewhere to put the count.
  DWORD returned = 0;
  // The null last argument makes the call synchronous for a handle opened without the overlapped
  // flag: it returns once the driver has finished.
  const BOOL done =
      DeviceIoControl(win32::toHandle(device), code, in, inSize, out, outSize, &returned, nullptr);
  if (bytesReturned != nullptr) *bytesReturned = returned;
  return done != 0;
}

}  // namespace platform
