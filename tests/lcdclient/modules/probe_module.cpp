/*
 * Hands out an LCD manager table whose ten entries all go through one function, which stores the
 * call and returns the result set for that slot. GetInterface and ProbeModuleState work on the
 * same State object, so a test can choose results before the client calls and read the arguments
 * afterwards. That state lasts only while the module stays loaded, so a test must hold its own
 * handle.
 */
#include "tests/lcdclient/modules/probe_module.h"

#include "contracts/lcd_abi.h"

namespace {

probe::State& state() {
  static probe::State* instance = new probe::State;
  return *instance;
}

// `slot` indexes the ten results and must be 0 to 9. Arguments a slot lacks keep their Call
// defaults, so an expected Call names only the fields set here.
std::uint32_t record(probe::Call call) {
  state().calls.push_back(call);
  return state().results[call.slot];
}

std::uint32_t EZR_LCDAPI init() { return record({.slot = 0}); }
std::uint32_t EZR_LCDAPI deInit() { return record({.slot = 1}); }
std::uint32_t EZR_LCDAPI slot2() { return record({.slot = 2}); }
std::uint32_t EZR_LCDAPI connect(lcd_abi::LcdConnectRecord* r) {
  return record({.slot = 3, .pointer = r});
}
std::uint32_t EZR_LCDAPI disconnect(std::int32_t c) { return record({.slot = 4, .first = c}); }
std::uint32_t EZR_LCDAPI enumerate(std::int32_t c, std::int32_t d, lcd_abi::LcdDeviceInfo* i) {
  return record({.slot = 5, .first = c, .second = d, .pointer = i});
}
std::uint32_t EZR_LCDAPI open(lcd_abi::LcdOpenRecord* r) {
  return record({.slot = 6, .pointer = r});
}
std::uint32_t EZR_LCDAPI close(std::int32_t d) { return record({.slot = 7, .first = d}); }
std::uint32_t EZR_LCDAPI readSoftButtons(std::int32_t d, std::uint32_t* w) {
  return record({.slot = 8, .first = d, .pointer = w});
}
std::uint32_t EZR_LCDAPI updateBitmap(std::int32_t d, lcd_abi::LcdFrameRecord* f, std::uint32_t w) {
  return record({.slot = 9, .first = d, .pointer = f, .word = w});
}

const lcd_abi::LcdOperationTable kTable = {
    init, deInit, slot2, connect, disconnect, enumerate, open, close, readSoftButtons, updateBitmap,
};

}  // namespace

extern "C" __attribute__((visibility("default"))) const lcd_abi::LcdOperationTable* GetInterface(
    std::uint32_t version) {
  // Noted before the table is decided on, so a refused request is counted too.
  state().getInterfaceArguments.push_back(version);
  return state().tableOffered ? &kTable : nullptr;
}

extern "C" __attribute__((visibility("default"))) probe::State* ProbeModuleState() {
  return &state();
}
