#include "tests/support/applet_runner.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "app/applet.h"
#include "platform/emulated/profile.h"
#include "standins/lcd_manager/recorder.h"
#include "tests/support/fresh_machine.h"
#include "tests/support/lcd_emulator_fixture.h"

namespace {

constexpr int kStoppedStatus = 97;

// The child's state, reached from the emulator's callbacks and atexit.
struct Child {
  const AppletScenario* scenario = nullptr;
  lcd_emulator::Control* control = nullptr;
  std::string dumpPath;
  bool dumped = false;
  std::map<std::string, std::int64_t> notes;
};
Child child;

using lcd_emulator::hexField;

std::string unhex(const std::string& field) {
  std::string bytes;
  if (!lcd_emulator::parseHexField(field, &bytes)) ADD_FAILURE() << "unreadable field: " << field;
  return bytes;
}

void dump(int status) {
  if (child.dumped) return;
  child.dumped = true;
  std::ofstream out(child.dumpPath);
  emulated::Machine& m = emulated::machine();
  out << "status " << status << "\n";
  if (child.control != nullptr) {
    for (const auto& c : child.control->calls())
      out << "call " << lcd_emulator::callText(c) << "\n";
    for (const auto& f : child.control->frames())
      out << "frame " << lcd_emulator::frameText(f) << "\n";
  }
  for (std::uint32_t p : m.pauses) out << "pause " << p << "\n";
  for (const auto& b : m.messageBoxes) {
    out << "box " << hexField(b.text) << ' ' << hexField(b.caption) << ' ' << b.style << "\n";
  }
  out << "output " << hexField(m.capturedOut) << "\n";
  out << "input " << hexField(m.scriptedIn) << "\n";
  for (const auto& call : m.messageTextCalls)
    out << "text " << call.code << ' ' << call.languageId << "\n";
  out << "handles " << m.openHandles() << "\n";
  out << "driver " << m.driverRequests.size() << "\n";
  for (const auto& [name, value] : child.notes)
    out << "note " << hexField(name) << ' ' << value << "\n";
}

void dumpAtExit() { dump(-1); }

[[noreturn]] void stop() {
  dump(kStoppedStatus);
  std::fflush(stdout);
  _exit(kStoppedStatus);
}

void checkStop() {
  const AppletScenario& s = *child.scenario;
  const bool byTime = s.untilMs != 0 && emulated::machine().nowMs() >= s.untilMs;
  const bool byFrames = s.untilFrames != 0 && child.control->frameCount() >= s.untilFrames;
  if (byTime || byFrames) stop();
}

[[noreturn]] void runChild(const AppletScenario& scenario) {
  child.scenario = &scenario;
  emulated::Machine& m = test_support::freshMachine();
  m.clockMode = emulated::ClockMode::virtualTime;
  std::string error;
  if (!emulated::loadProfileFile(emulated::profilePath(scenario.profile), m, &error)) {
    std::fprintf(stderr, "profile: %s\n", error.c_str());
    _exit(90);
  }
  m.scriptedIn = scenario.input;
  if (scenario.machineSetup) scenario.machineSetup(m);
  child.control = lcd_emulator_test::installLcdEmulator();
  if (child.control == nullptr) {
    std::fprintf(stderr, "cannot load the LCD manager emulator\n");
    _exit(91);
  }
  if (!scenario.registerManager) m.registry.erase(lcd_emulator_test::kLcdManagerKey);
  lcd_emulator::Control& control = *child.control;
  control.setRefreshMs(scenario.refreshMs);
  control.setButtonSource([] {
    checkStop();
    std::uint32_t word = 0;
    for (const auto& step : child.scenario->buttons) {
      if (step.fromMs <= emulated::machine().nowMs()) word = step.word;
    }
    return word;
  });
  control.setFrameObserver([](const lcd_emulator::FrameCapture& frame) {
    if (child.scenario->onFrame) child.scenario->onFrame(*child.control, frame);
    checkStop();
  });
  if (scenario.emulatorSetup) scenario.emulatorSetup(control);

  std::atexit(dumpAtExit);
  Applet applet;
  const int status = applet.run();
  dump(status);
  _exit(status);
}

}  // namespace

void noteScenarioValue(const std::string& name, std::int64_t value) { child.notes[name] = value; }

void stopScenario() { stop(); }

std::vector<std::string> AppletRecord::callNames() const {
  std::vector<std::string> names;
  for (const auto& c : calls) names.push_back(c.name);
  return names;
}

AppletRecord runAppletScenario(const AppletScenario& scenario) {
  char path[] = "/tmp/applet-scenario-XXXXXX";
  const int fd = mkstemp(path);
  if (fd >= 0) close(fd);
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    child.dumpPath = path;
    runChild(scenario);
  }
  int waitStatus = 0;
  waitpid(pid, &waitStatus, 0);

  AppletRecord record;
  std::ifstream in(path);
  std::string line;
  int dumpedStatus = -1;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string kind;
    fields >> kind;
    if (kind == "status") {
      fields >> dumpedStatus;
    } else if (kind == "call") {
      lcd_emulator::CallRecord c;
      if (lcd_emulator::parseCallText(line.substr(kind.size()), &c)) {
        record.calls.push_back(std::move(c));
      } else {
        ADD_FAILURE() << "unreadable call record: " << line;
      }
    } else if (kind == "frame") {
      lcd_emulator::FrameCapture f;
      if (lcd_emulator::parseFrameText(line.substr(kind.size()), &f)) {
        record.frames.push_back(f);
      } else {
        ADD_FAILURE() << "unreadable frame record: " << line.substr(0, 80);
      }
    } else if (kind == "pause") {
      std::uint32_t ms = 0;
      fields >> ms;
      record.pauses.push_back(ms);
    } else if (kind == "box") {
      std::string text, caption;
      emulated::MessageBoxRecord box;
      fields >> text >> caption >> box.style;
      box.text = unhex(text);
      box.caption = unhex(caption);
      record.messageBoxes.push_back(box);
    } else if (kind == "output") {
      std::string text;
      fields >> text;
      record.output = unhex(text);
    } else if (kind == "input") {
      std::string text;
      fields >> text;
      record.inputLeft = unhex(text);
    } else if (kind == "text") {
      std::uint32_t code = 0, language = 0;
      fields >> code >> language;
      record.messageLanguages.push_back(language);
    } else if (kind == "handles") {
      fields >> record.openHandles;
    } else if (kind == "driver") {
      fields >> record.driverRequests;
    } else if (kind == "note") {
      std::string name;
      std::int64_t value = 0;
      fields >> name >> value;
      record.notes[unhex(name)] = value;
    }
  }
  std::remove(path);
  record.stopped = WIFEXITED(waitStatus) && WEXITSTATUS(waitStatus) == kStoppedStatus &&
                   dumpedStatus == kStoppedStatus;
  record.exitStatus = WIFEXITED(waitStatus) ? WEXITSTATUS(waitStatus) : -1;
  return record;
}
