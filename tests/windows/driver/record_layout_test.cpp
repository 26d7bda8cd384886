// The records exchanged with the LCD manager, the driver and SetupAPI, laid
// out as the other side expects in this build. Compile-time only: a wrong
// layout does not build.
// clang-format off
#include <windows.h>
#include <setupapi.h>
// clang-format on

#include <cstddef>

#include "contracts/driver_requests.h"
#include "contracts/lcd_abi.h"
#include "platform/platform.h"

using lcd_abi::LcdConnectRecord;
using lcd_abi::LcdFrameRecord;
using lcd_abi::LcdOpenRecord;

// The driver's buffers have one layout everywhere.
static_assert(sizeof(MsrReadRequest) == 20);
static_assert(offsetof(MsrReadRequest, valueLow) == 4 && offsetof(MsrReadRequest, valueHigh) == 8);
static_assert(offsetof(MsrReadRequest, secondExtra) == 12);
static_assert(offsetof(MsrReadRequest, firstExtra) == 16);
static_assert(sizeof(PciConfigReadRequest) == 10);
static_assert(offsetof(PciConfigReadRequest, offset) == 4);
static_assert(offsetof(PciConfigReadRequest, value) == 6);

// The open and frame records hold no pointer: the same in both builds.
static_assert(sizeof(LcdOpenRecord) == 20);
static_assert(offsetof(LcdOpenRecord, connection) == 0 && offsetof(LcdOpenRecord, word1) == 4);
static_assert(offsetof(LcdOpenRecord, word3) == 12 && offsetof(LcdOpenRecord, device) == 16);
static_assert(sizeof(LcdFrameRecord) == 6884 && offsetof(LcdFrameRecord, pixels) == 4);

#if defined(__i386__)
static_assert(sizeof(LcdConnectRecord) == 24);
static_assert(offsetof(LcdConnectRecord, displayName) == 0);
static_assert(offsetof(LcdConnectRecord, word1) == 4 && offsetof(LcdConnectRecord, word4) == 16);
static_assert(offsetof(LcdConnectRecord, connection) == 20);
static_assert(sizeof(platform::DeviceInterfaceData) == 28);
#else
// Natural x64 layout: an 8-byte name pointer, four words, the connection,
// padded to the pointer's alignment.
static_assert(sizeof(LcdConnectRecord) == 32);
static_assert(offsetof(LcdConnectRecord, word1) == 8 && offsetof(LcdConnectRecord, word4) == 20);
static_assert(offsetof(LcdConnectRecord, connection) == 24);
static_assert(sizeof(platform::DeviceInterfaceData) == 32);
#endif

// The platform's SetupAPI records are the system's own.
static_assert(sizeof(platform::DeviceInterfaceData) == sizeof(SP_DEVICE_INTERFACE_DATA));
static_assert(offsetof(platform::DeviceInterfaceData, flags) ==
              offsetof(SP_DEVICE_INTERFACE_DATA, Flags));
static_assert(offsetof(platform::DeviceInterfaceData, reserved) ==
              offsetof(SP_DEVICE_INTERFACE_DATA, Reserved));
static_assert(offsetof(platform::DeviceInterfaceDetail, devicePath) ==
              offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_A, DevicePath));
static_assert(sizeof(platform::Guid) == sizeof(GUID));
