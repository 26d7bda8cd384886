// The whole applet in this process on the emulated machine, for the
// simulator, the tests, the benchmark and the fuzzer: a fresh machine and
// every state the program keeps for its process as a new process has it, the
// LCD manager registered, a run that hands back to its caller however it
// ends, and what the machine and the manager recorded.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/emulated/machine.h"
#include "standins/lcd_manager/emulator_control.h"
#include "standins/lcd_manager/emulator_loader.h"

class Applet;

namespace applet_in_process {

// What the machine and the LCD manager emulator kept of a run.
struct Records {
  std::vector<lcd_emulator::CallRecord> calls;  // empty for another manager
  // The calls made after the run was stopped or ended its process, by the
  // destructors of what its stack held: a process ended from outside makes
  // none of them.
  std::vector<lcd_emulator::CallRecord> callsAfterEnd;
  std::vector<lcd_emulator::FrameCapture> frames;
  std::vector<std::uint32_t> pauses;
  std::vector<emulated::MessageBoxRecord> messageBoxes;
  std::string output;                           // the standard output
  std::string inputLeft;                        // the standard input not read
  std::vector<std::uint32_t> messageLanguages;  // of each system message text asked for
  std::uint64_t openHandles = 0;
  std::uint64_t driverRequests = 0;
};

class AppletInProcess {
 public:
  // The machine reset (it echoes the standard output unless told not to) and
  // the program's process-wide state as at a process's start.
  AppletInProcess();
  // Ends what the run left of its process: the applet and the LCD manager
  // module its client holds. Nothing reaches the manager any more.
  ~AppletInProcess();
  AppletInProcess(const AppletInProcess&) = delete;
  AppletInProcess& operator=(const AppletInProcess&) = delete;

  emulated::Machine& machine() const { return emulated::machine(); }

  // Registers the module at `path` as the LCD manager (emulator_loader.h).
  // Returns our emulator's control, nullptr for another manager.
  lcd_emulator::Control* registerLcdManager(const std::string& path, std::string* error = nullptr);

  // Asked before each LCD manager call the applet makes: true stops the run
  // there, before the manager sees the call.
  void stopBeforeManagerCallWhen(std::function<bool()> condition);

  // Runs a new applet on the calling thread until it returns, ends its
  // process, or is stopped. Once per host.
  emulated::Machine::ProgramOutcome run();

  // From any thread, or from the manager's callbacks: the run stops at the
  // applet's next pause or LCD manager call.
  void requestStop() { machine().requestStop(); }

  // What was recorded, up to now.
  Records records() const;

 private:
  std::unique_ptr<Applet> applet_;
  lcd_emulator::Control* emulator_ = nullptr;
};

}  // namespace applet_in_process
