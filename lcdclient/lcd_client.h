// The LCD manager client: loads the manager's server module on kxLcdInit and
// forwards each operation to one slot of the manager's table. Process-wide,
// main thread only.
#pragma once

#include <cstdint>

#include "contracts/lcd_abi.h"

// Codes the client returns by itself, without reaching the manager.
constexpr std::uint32_t kLcdAlreadyInitialised = 1247;
constexpr std::uint32_t kLcdServerUnavailable = 1722;
constexpr std::uint32_t kLcdNotInitialised = 1062;

// 1247 when already initialised; 1722 when the server cannot be loaded;
// otherwise slot 0's result (the client is initialised whatever it is).
std::uint32_t kxLcdInit();
// 0 when not initialised; otherwise slot 1's result, after which the server
// is unloaded.
std::uint32_t kxLcdDeInit();

// The rest return 1062 when not initialised, otherwise their slot's result.
std::uint32_t kxLcdConnect(lcd_abi::LcdConnectRecord* record);
std::uint32_t kxLcdDisconnect(std::int32_t connection);
std::uint32_t kxLcdEnumerate(std::int32_t connection, std::int32_t device,
                             lcd_abi::LcdDeviceInfo* info);
std::uint32_t kxLcdOpen(lcd_abi::LcdOpenRecord* record);
std::uint32_t kxLcdClose(std::int32_t device);
std::uint32_t kxLcdReadSoftButtons(std::int32_t device, std::uint32_t* buttonWord);
std::uint32_t kxLcdUpdateBitmap(std::int32_t device, lcd_abi::LcdFrameRecord* frame,
                                std::uint32_t updateWord);
