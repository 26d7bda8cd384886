#include "tests/support/lcd_emulator_fixture.h"

#include <string>

#include "platform/emulated/machine.h"

namespace lcd_emulator_test {

const char* lcdEmulatorPath() { return EZR_LCD_EMULATOR_PATH; }

lcd_emulator::Control* lcdEmulator() {
  // The initializer runs once, so a failed load is remembered too: later calls return null without
  // trying again or adding another failure.
  static lcd_emulator::Control* control = [] {
    std::string error;
    lcd_emulator::Control* loaded = lcd_emulator::loadEmulatorControl(lcdEmulatorPath(), &error);
    if (loaded == nullptr) ADD_FAILURE() << error;
    return loaded;
  }();
  return control;
}

lcd_emulator::Control* installLcdEmulator(PacingWait wait) {
  if (lcdEmulator() == nullptr) return nullptr;
  return lcd_emulator::registerLcdManager(lcdEmulatorPath(), wait);
}

void LcdEmulatorTest::SetUp() {
  FreshMachineTest::SetUp();
  emulated::machine().clockMode = emulated::ClockMode::virtualTime;
  control_ = installLcdEmulator();
  ASSERT_NE(control_, nullptr);
}

void LcdEmulatorTest::TearDown() {
  if (control_ != nullptr) {
    control_->reset();
  }
  FreshMachineTest::TearDown();
}

}  // namespace lcd_emulator_test
