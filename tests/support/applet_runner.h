// Runs the whole applet on the emulated machine (standins/applet_in_process.h), in
// virtual time, until a stop condition, and hands back what a user would
// have seen and what the LCD manager received.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/emulated/machine.h"
#include "standins/applet_in_process.h"
#include "standins/lcd_manager/emulator_control.h"

struct AppletScenario {
  std::string profile = "tarvo-mobile-rev6";
  // After the profile is loaded, before the applet starts.
  std::function<void(emulated::Machine&)> machineSetup;
  std::function<void(lcd_emulator::Control&)> emulatorSetup;
  // Called before every LCD manager call the applet makes.
  std::function<void()> beforeManagerCall;
  // Called for every accepted frame, before the stop conditions are checked.
  std::function<void(lcd_emulator::Control&, const lcd_emulator::FrameCapture&)> onFrame;
  // By the virtual clock.
  lcd_emulator::ButtonScript buttons;
  std::uint64_t untilFrames = 0;  // stop once this many frames were accepted
  std::uint64_t untilMs = 0;      // stop at the first manager call at or after this time
  bool registerManager = true;
  std::string input;  // the standard input
  std::uint32_t refreshMs = 50;
};

struct AppletRecord : applet_in_process::Records {
  bool stopped = false;                       // ended by the scenario's stop condition
  int exitStatus = -1;                        // when the applet returned or ended its process
  std::map<std::string, std::int64_t> notes;  // from noteScenarioValue

  // Names of the calls in order, e.g. for start-up sequences.
  std::vector<std::string> callNames() const;
};

AppletRecord runAppletScenario(const AppletScenario& scenario);

// For a scenario's callbacks: a figure the test reads afterwards in
// AppletRecord::notes (the last value noted under a name wins).
void noteScenarioValue(const std::string& name, std::int64_t value);
// Ends the run at the applet's next pause or manager call, as a stop
// condition would.
void stopScenario();
