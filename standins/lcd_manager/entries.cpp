// The module's exported entries: "GetInterface" with the ten-slot table, and
// the control entry for hosts in the same process.
#include <type_traits>

#include "contracts/lcd_abi.h"
#include "standins/lcd_manager/emulator.h"

#if defined(_WIN32)
#define EZR_EMU_EXPORT __declspec(dllexport)
#else
#define EZR_EMU_EXPORT __attribute__((visibility("default")))
#endif

namespace {

// Never destroyed: a frame may end the process with exit() from inside a
// slot, and hosts may call in while static objects are being torn down.
lcd_emulator::Emulator& emulator() {
  static lcd_emulator::Emulator* instance = new lcd_emulator::Emulator;
  return *instance;
}

std::uint32_t EZR_LCDAPI slotInit() { return emulator().init(); }
std::uint32_t EZR_LCDAPI slotDeInit() { return emulator().deInit(); }
std::uint32_t EZR_LCDAPI slotTwo() { return emulator().slot2(); }
std::uint32_t EZR_LCDAPI slotConnect(lcd_abi::LcdConnectRecord* record) {
  return emulator().connect(record);
}
std::uint32_t EZR_LCDAPI slotDisconnect(std::int32_t connection) {
  return emulator().disconnect(connection);
}
std::uint32_t EZR_LCDAPI slotEnumerate(std::int32_t connection, std::int32_t device,
                                       lcd_abi::LcdDeviceInfo* info) {
  return emulator().enumerate(connection, device, info);
}
std::uint32_t EZR_LCDAPI slotOpen(lcd_abi::LcdOpenRecord* record) {
  return emulator().open(record);
}
std::uint32_t EZR_LCDAPI slotClose(std::int32_t device) { return emulator().close(device); }
std::uint32_t EZR_LCDAPI slotReadSoftButtons(std::int32_t device, std::uint32_t* word) {
  return emulator().readSoftButtons(device, word);
}
std::uint32_t EZR_LCDAPI slotUpdateBitmap(std::int32_t device, lcd_abi::LcdFrameRecord* frame,
                                          std::uint32_t updateWord) {
  return emulator().updateBitmap(device, frame, updateWord);
}

const lcd_abi::LcdOperationTable kTable = {
    slotInit,      slotDeInit, slotTwo,   slotConnect,         slotDisconnect,
    slotEnumerate, slotOpen,   slotClose, slotReadSoftButtons, slotUpdateBitmap,
};

}  // namespace

extern "C" EZR_EMU_EXPORT const lcd_abi::LcdOperationTable* EZR_LCDAPI
GetInterface(std::uint32_t version) {
  if (version != 1) {
    return nullptr;
  }
  emulator().configureFromEnvironment();
  return &kTable;
}

extern "C" EZR_EMU_EXPORT lcd_emulator::Control* EzrLcdEmulatorControl() { return &emulator(); }

// Both entries must match the types the hosts cast them to.
static_assert(std::is_same_v<decltype(&GetInterface), lcd_abi::GetInterfaceFn>);
static_assert(std::is_same_v<decltype(&EzrLcdEmulatorControl), lcd_emulator::ControlEntryFn>);
