// An LCD manager module plugged into the emulated machine, for the simulator
// and the tests: registered where the applet's client looks for the manager,
// and when it is our emulator, held loaded (so the module the client loads is
// this same instance with the same state), reset and run on the machine's
// clock: it reads emulated::machine().nowMs(), and a paced update waits as chosen.
#pragma once

#include <string>

#include "standins/lcd_manager/emulator_control.h"

namespace lcd_emulator {

// How a paced update waits. advanceClock: it moves virtual time on, or sleeps
// on the real clock; the manager's waits are not the applet's pauses, so they
// do not appear in emulated::machine().pauses. asPause: through platform::pause;
// not for the in-process applet's runs, where a pause is a stop point and the
// emulator's update would be left in the middle.
enum class PacingWait { advanceClock, asPause };

// The control of the emulator module at `path`, which stays loaded; nullptr
// when it cannot be loaded or has no control entry (*error says which).
Control* loadEmulatorControl(const std::string& path, std::string* error = nullptr);

// Registers `path` as the manager's server module on the emulated machine and,
// when it is our emulator, resets it and wires its clock. Returns its control,
// or nullptr for a module that is not our emulator (still registered).
Control* registerLcdManager(const std::string& path, PacingWait wait = PacingWait::advanceClock,
                            std::string* error = nullptr);

}  // namespace lcd_emulator
