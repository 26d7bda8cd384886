/*
 * Runs the applet in this process on an emulated machine and collects what it did as RunRecords.
 * The machine and the emulator's environment are set up first, then the callbacks are hooked in,
 * and then host.run() carries the applet to its end. Afterwards the recorded calls, frames, box
 * and driver requests are converted with the helpers that also serve a run read from disk. The
 * callbacks share local counters of simulate, which therefore have to outlive the run.
 */
#include "tests/run_check/simulated_run.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "platform/emulated/machine.h"
#include "platform/emulated/profile.h"
#include "platform/platform.h"
#include "standins/applet_in_process.h"
#include "standins/lcd_manager/recorder.h"

namespace run_check {

namespace {

namespace fs = std::filesystem;

// An empty value unsets the variable, so one inherited from the caller does not stay in force.
void setVariable(const char* name, const std::string& value) {
  if (value.empty()) {
    unsetenv(name);
  } else {
    setenv(name, value.c_str(), 1);
  }
}

}  // namespace

bool simulate(const SimulatedRunSetup& setup, SimulatedRun* run, std::string* error) {
  applet_in_process::AppletInProcess host;
  emulated::Machine& machine = host.machine();
  machine.clockMode = emulated::ClockMode::virtualTime;
  machine.echoOut = false;
  if (!emulated::loadProfileFile(setup.profileFile, machine, error)) return false;
  machine.scriptedIn = setup.input;

  // The emulator writes its records as it does under Wine, for a look; the
  // comparison takes them from its control.
  std::string framesDir;
  if (!setup.logDir.empty()) {
    // Whatever the log folder held before is deleted, so frames of an earlier run cannot mix with
    // the new ones.
    fs::remove_all(setup.logDir);
    fs::create_directories(setup.logDir);
    framesDir = (fs::path(setup.logDir) / "frames").string();
  }
  setVariable("EZR_LCD_EMU_LOG",
              setup.logDir.empty() ? "" : (fs::path(setup.logDir) / "calls.log").string());
  setVariable("EZR_LCD_EMU_FRAMES", framesDir);
  // Nothing of the caller's may script this emulator.
  for (const char* name : {"EZR_LCD_EMU_EXIT_AFTER_FRAMES", "EZR_LCD_EMU_BUTTONS",
                           "EZR_LCD_EMU_BUTTON_READS", "EZR_LCD_EMU_WALK", "EZR_LCD_EMU_PRESSES",
                           "EZR_LCD_EMU_REFRESH_MS", "EZR_LCD_EMU_REFUSE_CONNECTS"}) {
    unsetenv(name);
  }

  std::uint64_t reads = 0;
  lcd_emulator::Control* control = nullptr;
  std::size_t callsAtBox = 0;
  bool boxShown = false;
  if (setup.lcdManager) {
    control = host.registerLcdManager(EZR_LCD_EMULATOR_PATH, error);
    if (control == nullptr) return false;
    control->setButtonSource([&] {
      // Counted before the lookup, so the first read is number 1 in the script.
      ++reads;
      return lcd_emulator::buttonWordAt(setup.buttonReads, reads);
    });
    control->setFrameObserver([&](const lcd_emulator::FrameCapture& frame) {
      if (setup.untilFrames != 0 && frame.index >= setup.untilFrames) host.requestStop();
    });
  }
  machine.onMessageBox = [&](const emulated::MessageBoxRecord&) {
    if (control != nullptr) callsAtBox = control->callCount();
    boxShown = true;
  };

  const emulated::Machine::ProgramOutcome outcome = host.run();
  const applet_in_process::Records records = host.records();
  RunRecords& out = run->records;
  // A run stopped from outside, as by the frame limit, has no exit status of its own and counts as
  // 0.
  out.status = outcome.end == emulated::Machine::ProgramEnd::stopped ? 0 : outcome.status;
  out.output = records.output;
  std::erase(out.output, '\r');
  for (const lcd_emulator::CallRecord& call : records.calls) {
    // The leading "0" fills the time field, which comparableCall cuts off up to the first tab.
    const std::string line = "0\t" + call.name + "\t" + lcd_emulator::Recorder::describe(call) +
                             "\t" + std::to_string(call.result);
    out.calls.push_back(comparableCall(line));
  }
  for (const lcd_emulator::FrameCapture& frame : records.frames)
    out.frames.push_back({frame.index, frame.pixels});
  if (boxShown && !records.messageBoxes.empty()) {
    const emulated::MessageBoxRecord& box = records.messageBoxes.front();
    out.box = boxOfStyle(box.caption, box.text, box.style);
    // Takes the calls counted when the box came up. Without a manager the count stays 0 and the
    // list is empty.
    out.boxCalls.assign(out.calls.begin(),
                        out.calls.begin() + static_cast<std::ptrdiff_t>(callsAtBox));
  }

  // Walks a copy, so entries added to the machine's list meanwhile cannot upset the loop.
  const std::vector<emulated::MessageTextCall> texts = machine.messageTextCalls;
  for (const emulated::MessageTextCall& call : texts) {
    char* text = nullptr;
    if (call.found && platform::systemMessageText(call.code, call.languageId, &text) != 0) {
      for (const std::string& line : linesOf(text))
        if (!line.empty()) run->systemTextLines.push_back(line);
    }
    platform::freeSystemMessage(text);
  }

  char line[96];
  for (const emulated::DeviceOpenCall& open : machine.deviceOpens)
    if (open.result != platform::kNoHandle) run->driverLog.push_back("open accepted");
  for (const emulated::DriverRequest& request : machine.driverRequests) {
    // The longest line has 57 characters with both sizes at ten digits, so it fits the buffer.
    std::snprintf(line, sizeof line, "ioctl code=%08x in=%u out=%u %s", request.code,
                  request.inSize, request.outSize, request.accepted ? "accepted" : "refused");
    run->driverLog.push_back(line);
  }
  if (!machine.deviceOpens.empty() && machine.openHandles(emulated::HandleKind::device) == 0)
    run->driverLog.push_back("close");
  return true;
}

}  // namespace run_check
