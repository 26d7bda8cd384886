/*
 * Loads a manager module with dlopen, gets its control through the exported entry and prepares it
 * for a run on the emulated machine. Registration builds on the plain load and stops with nullptr
 * when that fails. The closures it hands over look the machine up on each call.
 */
#include "standins/lcd_manager/emulator_loader.h"

#include <dlfcn.h>

#include <chrono>
#include <functional>
#include <thread>

#include "contracts/lcd_abi.h"
#include "platform/emulated/machine.h"
#include "platform/platform.h"

namespace lcd_emulator {

Control* loadEmulatorControl(const std::string& path, std::string* error) {
  // Never closed: the client's own load and free of the module then only count
  // references, and the emulator's state survives them.
  void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) {
    if (error != nullptr) *error = "cannot load " + path + ": " + dlerror();
    return nullptr;
  }
  auto entry = reinterpret_cast<ControlEntryFn>(dlsym(module, kControlEntryName));
  if (entry == nullptr) {
    if (error != nullptr) *error = path + " has no " + kControlEntryName;
    return nullptr;
  }
  return entry();
}

Control* registerLcdManager(const std::string& path, PacingWait wait, std::string* error) {
  // Comes before the load, so the path is registered whether or not a control is found.
  emulated::machine().setRegistryString(lcd_abi::kServerKey, path);
  Control* control = loadEmulatorControl(path, error);
  if (control == nullptr) return nullptr;
  // Must precede setClock below, since reset() goes back to the real clock.
  control->reset();
  std::function<void(std::uint32_t)> sleep;
  if (wait == PacingWait::asPause) {
    sleep = [](std::uint32_t ms) { platform::pause(ms); };
  } else {
    sleep = [](std::uint32_t ms) {
      emulated::Machine& m = emulated::machine();
      // Checked at each wait, so a mode changed after registration still counts.
      if (m.clockMode == emulated::ClockMode::virtualTime) {
        m.advance(ms);
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
      }
    };
  }
  control->setClock([] { return emulated::machine().nowMs(); }, std::move(sleep));
  return control;
}

}  // namespace lcd_emulator
