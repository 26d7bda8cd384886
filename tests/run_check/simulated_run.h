// The simulator's run of a profile and presses: the whole applet through the
// one in-process applet host, in virtual time, with the LCD manager emulator
// recording as it does under Wine.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "standins/lcd_manager/button_script.h"
#include "tests/run_check/run_records.h"

namespace run_check {

struct SimulatedRunSetup {
  std::string profileFile;
  lcd_emulator::ButtonScript buttonReads;  // by the number of the read
  std::uint64_t untilFrames = 0;           // stop after this frame; 0: when the applet ends
  std::string input;                       // the standard input
  bool lcdManager = true;                  // false: none registered
  std::string logDir;  // where the emulator writes its calls.log and frames/ for a look
};

struct SimulatedRun {
  RunRecords records;
  // Lines of the standard output that are a system message text: another
  // system words them its own way.
  std::vector<std::string> systemTextLines;
  std::vector<std::string> driverLog;  // as the test driver would log it, without the bytes
};

// False with the reason when the run cannot be made (a bad profile).
bool simulate(const SimulatedRunSetup& setup, SimulatedRun* run, std::string* error);

}  // namespace run_check
