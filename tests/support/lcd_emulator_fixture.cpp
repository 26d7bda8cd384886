#include "tests/support/lcd_emulator_fixture.h"

#include <string>

#include "platform/emulated/machine.h"

namespace lcd_emu_test {

const char* lcdEmulatorPath() { return EZR_LCD_EMULATOR_PATH; }

lcd_emu::Control* lcdEmulator() {
  static lcd_emu::Control* control = [] {
    std::string error;
    lcd_emu::Control* loaded = lcd_emu::loadEmulatorControl(lcdEmulatorPath(), &error);
    if (loaded == nullptr) ADD_FAILURE() << error;
    return loaded;
  }();
  return control;
}

lcd_emu::Control* installLcdEmulator(PacingWait wait) {
  if (lcdEmulator() == nullptr) return nullptr;
  return lcd_emu::hostLcdManager(lcdEmulatorPath(), wait);
}

void LcdEmulatorTest::SetUp() {
  FreshMachineTest::SetUp();
  emu::machine().clockMode = emu::ClockMode::virtualTime;
  control_ = installLcdEmulator();
  ASSERT_NE(control_, nullptr);
}

void LcdEmulatorTest::TearDown() {
  if (control_ != nullptr) {
    control_->reset();
  }
  FreshMachineTest::TearDown();
}

}  // namespace lcd_emu_test
