// A manager whose table leaves one slot empty (NULL_SLOT, 0 to 9); every
// other slot accepts its call.
#include "contracts/lcd_abi.h"

namespace {

std::uint32_t EZR_LCDAPI noArguments() { return 0; }
std::uint32_t EZR_LCDAPI connect(lcd_abi::LcdConnectRecord* r) {
  r->connection = 1;
  return 0;
}
std::uint32_t EZR_LCDAPI number(std::int32_t) { return 0; }
std::uint32_t EZR_LCDAPI enumerate(std::int32_t, std::int32_t, lcd_abi::LcdDeviceInfo*) {
  return 0;
}
std::uint32_t EZR_LCDAPI open(lcd_abi::LcdOpenRecord* r) {
  r->device = 1;
  return 0;
}
std::uint32_t EZR_LCDAPI readSoftButtons(std::int32_t, std::uint32_t* w) {
  *w = 0;
  return 0;
}
std::uint32_t EZR_LCDAPI updateBitmap(std::int32_t, lcd_abi::LcdFrameRecord*, std::uint32_t) {
  return 0;
}

// The entry for `slot`, or none where this module leaves the slot empty.
template <typename Fn>
Fn entry(int slot, Fn fn) {
  return slot == NULL_SLOT ? nullptr : fn;
}

const lcd_abi::LcdOperationTable kTable = {
    entry(0, noArguments),     entry(1, noArguments),  entry(2, noArguments), entry(3, connect),
    entry(4, number),          entry(5, enumerate),    entry(6, open),        entry(7, number),
    entry(8, readSoftButtons), entry(9, updateBitmap),
};

}  // namespace

extern "C" __attribute__((visibility("default"))) const lcd_abi::LcdOperationTable* GetInterface(
    std::uint32_t) {
  return &kTable;
}
