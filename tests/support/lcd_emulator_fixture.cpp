#include "tests/support/lcd_emulator_fixture.h"

#include <dlfcn.h>

#include <chrono>
#include <thread>

#include "platform/emulated/machine.h"
#include "platform/platform.h"

namespace lcd_emu_test {

const char* lcdEmulatorPath() { return EZR_LCD_EMULATOR_PATH; }

lcd_emu::Control* lcdEmulator() {
  // Loaded once and never closed: the client's own load and free of the
  // module then only count references, and its state survives them.
  static lcd_emu::Control* control = []() -> lcd_emu::Control* {
    void* module = dlopen(lcdEmulatorPath(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
      ADD_FAILURE() << "cannot load " << lcdEmulatorPath() << ": " << dlerror();
      return nullptr;
    }
    auto entry =
        reinterpret_cast<lcd_emu::ControlEntryFn>(dlsym(module, lcd_emu::kControlEntryName));
    if (entry == nullptr) {
      ADD_FAILURE() << lcdEmulatorPath() << " has no " << lcd_emu::kControlEntryName;
      return nullptr;
    }
    return entry();
  }();
  return control;
}

lcd_emu::Control* installLcdEmulator(PacingWait wait) {
  lcd_emu::Control* control = lcdEmulator();
  if (control == nullptr) {
    return nullptr;
  }
  emu::machine().setRegistryString(kLcdManagerKey, lcdEmulatorPath());
  control->reset();
  std::function<void(std::uint32_t)> sleep;
  if (wait == PacingWait::asPause) {
    sleep = [](std::uint32_t ms) { platform::pause(ms); };
  } else {
    sleep = [](std::uint32_t ms) {
      if (emu::machine().clockMode == emu::ClockMode::virtualTime) {
        emu::machine().advance(ms);
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
      }
    };
  }
  control->setClock([] { return emu::machine().nowMs(); }, std::move(sleep));
  return control;
}

void LcdEmulatorTest::SetUp() {
  emu::machine().reset();
  emu::machine().clockMode = emu::ClockMode::virtualTime;
  control_ = installLcdEmulator();
  ASSERT_NE(control_, nullptr);
}

void LcdEmulatorTest::TearDown() {
  if (control_ != nullptr) {
    control_->reset();
  }
}

}  // namespace lcd_emu_test
