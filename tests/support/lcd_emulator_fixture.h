// The LCD manager emulator plugged into the emulated machine, for tests that
// run the client or the whole applet against a display (emulator_loader.h).
#pragma once

#include <gtest/gtest.h>

#include "contracts/lcd_abi.h"
#include "standins/lcd_manager/emulator_control.h"
#include "standins/lcd_manager/emulator_loader.h"
#include "tests/support/fresh_machine.h"

namespace lcd_emulator_test {

// Where the LCD manager's server module is registered (under HKLM).
constexpr const char* kLcdManagerKey = lcd_abi::kServerKey;

// The built emulator module.
const char* lcdEmulatorPath();

// The emulator's control, loading the module on first use; nullptr (with a
// test failure added) when it cannot be loaded. Does not reset it.
lcd_emulator::Control* lcdEmulator();

using lcd_emulator::PacingWait;

// Hosts the built emulator (lcd_emulator::registerLcdManager). Call it after
// emulated::machine().reset(), which clears the registry.
lcd_emulator::Control* installLcdEmulator(PacingWait wait = PacingWait::advanceClock);

// A fresh machine in virtual time with the emulator installed.
class LcdEmulatorTest : public test_support::FreshMachineTest<> {
 protected:
  void SetUp() override;
  void TearDown() override;
  lcd_emulator::Control& lcd() { return *control_; }

 private:
  lcd_emulator::Control* control_ = nullptr;
};

}  // namespace lcd_emulator_test
