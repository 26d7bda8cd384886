// lcd-sim: the real applet on the emulated machine, with the LCD manager
// emulator (or another manager module) registered where the applet looks.
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>

#include "platform/emulated/machine.h"
#include "platform/emulated/profile.h"
#include "simulator/frame_sink.h"
#include "simulator/options.h"
#include "simulator/terminal_display.h"
#include "standins/applet_in_process.h"
#include "standins/lcd_manager/emulator_control.h"

namespace {

constexpr const char* kDefaultProfile = "tarvo-mobile-rev6";

SimOptions options;
TerminalDisplay display;
FrameSink sink;
applet_in_process::AppletInProcess* host = nullptr;
std::uint64_t startMs = 0;
std::uint64_t buttonReads = 0;
std::string writeError;  // of the frame that could not be written

std::uint64_t elapsedMs() { return emulated::machine().nowMs() - startMs; }

constexpr int kStatusBadOption = 2;
constexpr int kStatusWriteFailed = 3;

int fail(const std::string& message, int status = kStatusBadOption) {
  std::fprintf(stderr, "lcd-sim: %s\n", message.c_str());
  return status;
}

bool durationOver() { return options.durationMs && elapsedMs() >= *options.durationMs; }

void onFrame(const lcd_emulator::FrameCapture& frame) {
  // A paced update can end past the duration, and the run may be asked to
  // stop while one waits: that frame is not shown.
  if (durationOver()) host->requestStop();
  if (emulated::machine().stopRequested()) return;
  if (!sink.write(frame.index, elapsedMs(), frame.pixels.data(), &writeError)) {
    host->requestStop();
    return;
  }
  display.show(frame.pixels.data(), frame.index, elapsedMs());
  if (options.untilFrames && frame.index >= *options.untilFrames) host->requestStop();
}

// One read reports a key press once; between presses the script speaks.
std::uint32_t buttonWord() {
  if (durationOver()) host->requestStop();
  const int key = display.pollKey();
  if (key < 0) {
    host->requestStop();
    return 0;
  }
  ++buttonReads;
  if (key > 0) return static_cast<std::uint32_t>(key);
  if (!options.buttonReads.empty())
    return lcd_emulator::buttonWordAt(options.buttonReads, buttonReads);
  return lcd_emulator::buttonWordAt(options.buttons, elapsedMs());
}

// Ends runs at the duration where no manager call of ours notices it: against
// a manager without our control entry, or an applet that pauses. In virtual
// time the clock itself tells when it moves; in real time a thread waits for
// the deadline or the end of the run.
class Watchdog {
 public:
  void start() {
    if (!options.durationMs) return;
    emulated::Machine& machine = emulated::machine();
    if (machine.clockMode == emulated::ClockMode::virtualTime) {
      machine.onVirtualAdvance = [](std::uint64_t) {
        if (durationOver()) host->requestStop();
      };
      return;
    }
    thread_ = std::thread([this] {
      std::unique_lock lock(mutex_);
      while (!over_) {
        const std::uint64_t elapsed = elapsedMs();
        if (elapsed >= *options.durationMs) {
          host->requestStop();
          return;
        }
        ended_.wait_for(lock, std::chrono::milliseconds(*options.durationMs - elapsed));
      }
    });
  }
  void stop() {
    {
      std::lock_guard lock(mutex_);
      over_ = true;
    }
    ended_.notify_all();
    if (thread_.joinable()) thread_.join();
  }

 private:
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable ended_;
  bool over_ = false;
};

int finish(int status) {
  std::string error, note;
  // A run asked for a duration lasts that long, though it ends at the next call after.
  std::uint64_t endMs = elapsedMs();
  if (options.durationMs && *options.durationMs < endMs) endMs = *options.durationMs;
  const bool closed = writeError.empty() && sink.close(endMs, &error, &note);
  display.restore();
  std::fflush(stdout);
  if (!writeError.empty()) return fail(writeError, kStatusWriteFailed);
  if (!note.empty()) std::fprintf(stderr, "lcd-sim: %s\n", note.c_str());
  if (!closed) return fail(error, kStatusWriteFailed);
  return status;
}

void listProfiles() {
  for (const std::string& name : emulated::listProfiles()) {
    std::printf("%-22s %s\n", name.c_str(), emulated::profileDescription(name).c_str());
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::string error;
  const auto parsed = parseOptions(argc, argv, &error);
  if (!parsed) return fail(error);
  options = *parsed;
  if (options.help) {
    std::fputs(usageText(), stdout);
    return 0;
  }
  if (options.listProfiles) {
    listProfiles();
    return 0;
  }
  const std::string profileFile =
      !options.profileFile.empty()
          ? options.profileFile
          : emulated::profilePath(options.profile.empty() ? kDefaultProfile : options.profile);
  if (options.live && !isatty(STDOUT_FILENO)) {
    options.live = false;
    std::fprintf(stderr, "%s\n", headlessNote(options).c_str());
  }

  applet_in_process::AppletInProcess appletHost;
  host = &appletHost;
  emulated::Machine& machine = appletHost.machine();
  machine.clockMode =
      options.virtualTime ? emulated::ClockMode::virtualTime : emulated::ClockMode::real;
  if (!emulated::loadProfileFile(profileFile, machine, &error)) return fail(error);
  // A run of millions of refreshes keeps only the machine's latest records.
  machine.logLimit = 1000;
  startMs = machine.nowMs();

  std::string title = options.profile.empty() ? kDefaultProfile : options.profile;
  if (!options.profileFile.empty()) title = options.profileFile;
  machine.onMessageBox = [](const emulated::MessageBoxRecord& box) {
    display.restore();
    std::printf("[message box] %s: %s\n", box.caption.c_str(), box.text.c_str());
    std::fflush(stdout);
  };

  if (!sink.open(options.framesOut, options.animationOut, static_cast<int>(options.scale),
                 &error)) {
    return fail(error, kStatusWriteFailed);
  }

  if (!options.noLcdManager) {
    const std::string path =
        options.lcdManager.empty() ? std::string(EZR_LCD_EMULATOR_PATH) : options.lcdManager;
    if (lcd_emulator::Control* control = appletHost.registerLcdManager(path)) {
      control->setRefreshMs(options.refreshMs);
      control->keepCalls(1000);
      control->keepFrames(1);
      control->setButtonSource(buttonWord);
      control->setFrameObserver(onFrame);
    } else if (!options.framesOut.empty() || !options.animationOut.empty() || options.untilFrames ||
               options.live) {
      std::fprintf(stderr,
                   "lcd-sim: %s has no emulator control entry: frames are neither shown nor "
                   "written\n",
                   path.c_str());
    }
  }

  if (options.live) display.start(title);
  Watchdog watchdog;
  watchdog.start();
  const emulated::Machine::ProgramOutcome outcome = appletHost.run();
  watchdog.stop();
  return finish(outcome.end == emulated::Machine::ProgramEnd::stopped ? 0 : outcome.status);
}
