// The binary interface of the LCD manager's server module: where the registry
// names it, the exported entry "GetInterface", its ten-slot operation table and
// the records exchanged through it. Shared by the client, our emulator of the
// manager, the simulator and the tests, so they cannot disagree on calling
// convention, layout or key.
#pragma once

#include <cstddef>
#include <cstdint>

#include "contracts/callconv.h"

// Every table entry and "GetInterface" use the system's calling convention.
#define EZR_LCDAPI EZR_WINAPI

// The key under HKEY_LOCAL_MACHINE whose default value is the path of the
// manager's server module (below the manager's class identifier). Kept on one
// line: the installer's build (ezr_lcd_manager_key) reads it from here.
// clang-format off
#define EZR_LCD_MANAGER_KEY "SOFTWARE\\Classes\\CLSID\\{FE750200-B72E-11d9-829B-0050DA1A72D3}\\ServerBinary"
// clang-format on

namespace lcd_abi {

constexpr const char* kServerKey = EZR_LCD_MANAGER_KEY;

constexpr int kFrameWidth = 160;
constexpr int kFrameHeight = 43;
constexpr std::size_t kFrameBytes = static_cast<std::size_t>(kFrameWidth) * kFrameHeight;  // 6,880

struct LcdConnectRecord {
  const char* displayName;
  std::uint32_t word1;  // 1
  std::uint32_t word2;  // 1
  std::uint32_t word3;  // 0
  std::uint32_t word4;  // 0
  std::int32_t connection;
};

struct LcdOpenRecord {
  std::int32_t connection;
  std::uint32_t word1;  // 0
  std::uint32_t word2;  // 0
  std::uint32_t word3;  // 0
  std::int32_t device;
};

struct LcdDeviceInfo {
  std::uint8_t bytes[16];
};

struct LcdFrameRecord {
  std::uint32_t format;  // 1
  std::uint8_t pixels[kFrameBytes];
};

constexpr std::uint32_t kUpdateWord = 0x80000080;

using InitFn = std::uint32_t(EZR_LCDAPI*)();
using DeInitFn = std::uint32_t(EZR_LCDAPI*)();
using Slot2Fn = std::uint32_t(EZR_LCDAPI*)();
using ConnectFn = std::uint32_t(EZR_LCDAPI*)(LcdConnectRecord* record);
using DisconnectFn = std::uint32_t(EZR_LCDAPI*)(std::int32_t connection);
using EnumerateFn = std::uint32_t(EZR_LCDAPI*)(std::int32_t connection, std::int32_t device,
                                               LcdDeviceInfo* info);
using OpenFn = std::uint32_t(EZR_LCDAPI*)(LcdOpenRecord* record);
using CloseFn = std::uint32_t(EZR_LCDAPI*)(std::int32_t device);
using ReadSoftButtonsFn = std::uint32_t(EZR_LCDAPI*)(std::int32_t device, std::uint32_t* word);
using UpdateBitmapFn = std::uint32_t(EZR_LCDAPI*)(std::int32_t device, LcdFrameRecord* frame,
                                                  std::uint32_t updateWord);

// Slots 0 to 9, in table order.
struct LcdOperationTable {
  InitFn init;
  DeInitFn deInit;
  Slot2Fn slot2;
  ConnectFn connect;
  DisconnectFn disconnect;
  EnumerateFn enumerate;
  OpenFn open;
  CloseFn close;
  ReadSoftButtonsFn readSoftButtons;
  UpdateBitmapFn updateBitmap;
};

// The slots' numbers and the names the client gives them ("slot2" for the one it never calls).
enum class Slot : std::uint32_t {
  init = 0,
  deInit = 1,
  slot2 = 2,
  connect = 3,
  disconnect = 4,
  enumerate = 5,
  open = 6,
  close = 7,
  readSoftButtons = 8,
  updateBitmap = 9,
};
constexpr std::size_t kSlotCount = 10;
static_assert(sizeof(LcdOperationTable) == kSlotCount * sizeof(void*));

constexpr const char* slotName(Slot slot) {
  constexpr const char* kNames[kSlotCount] = {
      "kxLcdInit",      "kxLcdDeInit", "slot2",      "kxLcdConnect",         "kxLcdDisconnect",
      "kxLcdEnumerate", "kxLcdOpen",   "kxLcdClose", "kxLcdReadSoftButtons", "kxLcdUpdateBitmap"};
  const auto index = static_cast<std::size_t>(slot);
  return index < kSlotCount ? kNames[index] : "?";
}

using GetInterfaceFn = const LcdOperationTable*(EZR_LCDAPI*)(std::uint32_t version);

constexpr const char* kGetInterfaceName = "GetInterface";

#if defined(__i386__)
// The layouts the manager expects in a 32-bit build.
static_assert(sizeof(LcdConnectRecord) == 24 && offsetof(LcdConnectRecord, connection) == 20);
static_assert(sizeof(LcdOpenRecord) == 20 && offsetof(LcdOpenRecord, device) == 16);
static_assert(sizeof(LcdDeviceInfo) == 16);
static_assert(sizeof(LcdFrameRecord) == 6884 && offsetof(LcdFrameRecord, pixels) == 4);
#else
// Wider builds use the natural layout, pointer-sized display name first.
static_assert(offsetof(LcdConnectRecord, word1) == sizeof(void*));
static_assert(sizeof(LcdOpenRecord) == 20 && sizeof(LcdFrameRecord) == 6884);
#endif

}  // namespace lcd_abi
