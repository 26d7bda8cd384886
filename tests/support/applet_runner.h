// Runs the whole applet on the emulated machine in a child process, in
// virtual time, until a stop condition, and hands back what a user would
// have seen and what the LCD manager received. A child, because the applet
// never returns on its own and may end its process through exit().
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/emulated/machine.h"
#include "standins/lcd_manager/emulator_control.h"

struct AppletScenario {
  std::string profile = "tarvo-mobile-rev6";
  // After the profile is loaded, before the applet starts.
  std::function<void(emulated::Machine&)> machineSetup;
  std::function<void(lcd_emulator::Control&)> emulatorSetup;
  // Called for every accepted frame, before the stop conditions are checked.
  std::function<void(lcd_emulator::Control&, const lcd_emulator::FrameCapture&)> onFrame;
  // From fromMs on, soft-button reads report word.
  std::vector<lcd_emulator::ButtonStep> buttons;
  std::uint64_t untilFrames = 0;  // stop once this many frames were accepted
  std::uint64_t untilMs = 0;      // stop at the first manager call at or after this time
  bool registerManager = true;
  std::string input;  // the standard input
  std::uint32_t refreshMs = 50;
};

struct AppletRecord {
  bool stopped = false;  // ended by the scenario's stop condition
  int exitStatus = -1;   // when the applet ended its process itself
  std::vector<lcd_emulator::CallRecord> calls;
  std::vector<lcd_emulator::FrameCapture> frames;
  std::vector<std::uint32_t> pauses;
  std::vector<emulated::MessageBoxRecord> messageBoxes;
  std::string output;                           // the standard output
  std::string inputLeft;                        // the standard input not read when it ended
  std::vector<std::uint32_t> messageLanguages;  // of each system message text asked for
  std::uint64_t openHandles = 0;                // at the end
  std::uint64_t driverRequests = 0;
  std::map<std::string, std::int64_t> notes;  // from noteScenarioValue

  // Names of the calls in order, e.g. for start-up sequences.
  std::vector<std::string> callNames() const;
};

AppletRecord runAppletScenario(const AppletScenario& scenario);

// For a scenario's callbacks, which run in the child: a figure the test reads
// afterwards in AppletRecord::notes (the last value noted under a name wins).
void noteScenarioValue(const std::string& name, std::int64_t value);
// Ends the run now, as a stop condition would.
[[noreturn]] void stopScenario();
