#include "tests/support/applet_runner.h"

#include <gtest/gtest.h>

#include "platform/emulated/profile.h"
#include "tests/support/lcd_emulator_fixture.h"

namespace {

// Far beyond any scenario's own end.
constexpr std::uint64_t kBackstopMs = 10 * 60 * 1000;
constexpr std::uint64_t kBackstopCalls = 200000;

// The run in progress, reached from the scenario's callbacks.
applet_in_process::AppletInProcess* currentHost = nullptr;
std::map<std::string, std::int64_t> currentNotes;

}  // namespace

void noteScenarioValue(const std::string& name, std::int64_t value) { currentNotes[name] = value; }

void stopScenario() {
  if (currentHost != nullptr) currentHost->requestStop();
}

std::vector<std::string> AppletRecord::callNames() const {
  std::vector<std::string> names;
  for (const auto& c : calls) names.push_back(c.name);
  return names;
}

AppletRecord runAppletScenario(const AppletScenario& scenario) {
  AppletRecord record;
  applet_in_process::AppletInProcess host;
  emulated::Machine& m = host.machine();
  m.echoOut = false;
  m.clockMode = emulated::ClockMode::virtualTime;
  std::string error;
  if (!emulated::loadProfileFile(emulated::profilePath(scenario.profile), m, &error)) {
    ADD_FAILURE() << "profile: " << error;
    return record;
  }
  m.scriptedIn = scenario.input;
  if (scenario.machineSetup) scenario.machineSetup(m);
  lcd_emulator::Control* control =
      host.registerLcdManager(lcd_emulator_test::lcdEmulatorPath(), &error);
  if (control == nullptr) {
    ADD_FAILURE() << "cannot load the LCD manager emulator: " << error;
    return record;
  }
  if (!scenario.registerManager) m.registry.erase(lcd_emulator_test::kLcdManagerKey);
  control->setRefreshMs(scenario.refreshMs);
  control->setButtonScript(scenario.buttons);
  control->setFrameObserver([&](const lcd_emulator::FrameCapture& frame) {
    if (scenario.onFrame) scenario.onFrame(*control, frame);
    if (scenario.untilFrames != 0 && control->frameCount() >= scenario.untilFrames)
      host.requestStop();
  });
  // A run without a time limit of its own that meets none of its stop
  // conditions (an applet that never gets a frame through, say) ends here as
  // a failure instead of running on.
  std::uint64_t managerCalls = 0;
  bool backstopped = false;
  host.stopBeforeManagerCallWhen([&] {
    if (scenario.beforeManagerCall) scenario.beforeManagerCall();
    if (scenario.untilMs != 0) return m.nowMs() >= scenario.untilMs;
    if (m.nowMs() >= kBackstopMs || ++managerCalls > kBackstopCalls) backstopped = true;
    return backstopped;
  });
  if (scenario.emulatorSetup) scenario.emulatorSetup(*control);

  currentHost = &host;
  currentNotes.clear();
  const emulated::Machine::ProgramOutcome outcome = host.run();
  currentHost = nullptr;
  static_cast<applet_in_process::Records&>(record) = host.records();
  record.stopped = outcome.end == emulated::Machine::ProgramEnd::stopped;
  record.exitStatus = record.stopped ? -1 : outcome.status;
  record.notes = currentNotes;
  if (backstopped) {
    ADD_FAILURE() << "the run met none of its stop conditions within " << kBackstopMs
                  << " ms of virtual time or " << kBackstopCalls << " manager calls";
  }
  return record;
}
