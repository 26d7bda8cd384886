// lcd-sim: the real applet on the emulated machine, with the LCD manager
// emulator (or another manager module) registered where the applet looks.
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#include "app/applet.h"
#include "platform/emulated/machine.h"
#include "platform/emulated/profile.h"
#include "platform/platform.h"
#include "simulator/frame_sink.h"
#include "simulator/options.h"
#include "simulator/terminal_display.h"
#include "standins/lcd_manager/emulator_control.h"
#include "standins/lcd_manager/emulator_host.h"

namespace {

constexpr const char* kDefaultProfile = "tarvo-mobile-rev6";

SimOptions options;
TerminalDisplay display;
FrameSink sink;
std::uint64_t startMs = 0;
std::atomic<int> pendingKey{0};
// Frames are written on the applet's thread; the run may end on another.
std::mutex outputMutex;

std::uint64_t elapsedMs() { return emulated::machine().nowMs() - startMs; }

constexpr int kStatusBadOption = 2;
constexpr int kStatusWriteFailed = 3;

[[noreturn]] void fail(const std::string& message, int status = kStatusBadOption) {
  std::fprintf(stderr, "lcd-sim: %s\n", message.c_str());
  std::exit(status);
}

[[noreturn]] void finish(int status) {
  outputMutex.lock();  // held until the end: one finish, after any frame being written
  std::string error, note;
  // A run asked for a duration lasts that long, though it ends at the next call after.
  std::uint64_t endMs = elapsedMs();
  if (options.durationMs && *options.durationMs < endMs) endMs = *options.durationMs;
  const bool closed = sink.close(endMs, &error, &note);
  display.restore();
  std::fflush(stdout);
  if (!note.empty()) std::fprintf(stderr, "lcd-sim: %s\n", note.c_str());
  if (!closed) {
    std::fprintf(stderr, "lcd-sim: %s\n", error.c_str());
    status = kStatusWriteFailed;
  }
  std::_Exit(status);
}

void checkDuration() {
  if (options.durationMs && elapsedMs() >= *options.durationMs) finish(0);
}

void onFrame(const lcd_emulator::FrameCapture& frame) {
  // A paced update can end past the duration; that frame is not shown.
  checkDuration();
  {
    std::lock_guard lock(outputMutex);
    std::string error;
    if (!sink.write(frame.index, elapsedMs(), frame.pixels.data(), &error)) {
      display.restore();
      std::fprintf(stderr, "lcd-sim: %s\n", error.c_str());
      std::_Exit(kStatusWriteFailed);
    }
    display.show(frame.pixels.data(), frame.index, elapsedMs());
  }
  if (options.untilFrames && frame.index >= *options.untilFrames) finish(0);
}

std::uint32_t scriptedWord(std::uint64_t now) {
  std::uint32_t word = 0;
  for (const ButtonStep& step : options.buttons) {
    if (step.fromMs <= now) word = step.word;
  }
  return word;
}

// The same by the number of reads, like the emulator's EZR_LCD_EMU_BUTTON_READS.
std::uint64_t buttonReads = 0;
std::uint32_t wordOfRead(std::uint64_t read) {
  std::uint32_t word = 0;
  for (const ButtonStep& step : options.buttonReads) {
    if (step.fromMs <= read) word = step.word;
  }
  return word;
}

// One read reports a key press once; between presses the script speaks.
std::uint32_t buttonWord() {
  checkDuration();
  const int key = display.pollKey();
  if (key < 0) finish(0);
  ++buttonReads;
  if (key > 0) return static_cast<std::uint32_t>(key);
  if (!options.buttonReads.empty()) return wordOfRead(buttonReads);
  return scriptedWord(elapsedMs());
}

// Ends runs against a manager without our control entry, and runs where the
// applet is stuck without calling the manager at all. It wakes only at the
// deadline: in real time a thread sleeps until then; in virtual time the clock
// itself tells when it moves.
void startWatchdog() {
  if (!options.durationMs) return;
  emulated::Machine& machine = emulated::machine();
  if (machine.clockMode == emulated::ClockMode::virtualTime) {
    machine.onVirtualAdvance = [](std::uint64_t) { checkDuration(); };
    return;
  }
  std::thread([] {
    for (;;) {
      const std::uint64_t elapsed = elapsedMs();
      if (elapsed >= *options.durationMs) finish(0);
      std::this_thread::sleep_for(std::chrono::milliseconds(*options.durationMs - elapsed));
    }
  }).detach();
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
  if (!parsed) fail(error);
  options = *parsed;
  if (options.help) {
    std::fputs(usageText(), stdout);
    return 0;
  }
  if (options.listProfiles) {
    listProfiles();
    return 0;
  }
  if (options.live && !isatty(STDOUT_FILENO)) {
    options.live = false;
    std::fprintf(stderr, "%s\n", headlessNote(options).c_str());
  }

  emulated::Machine& machine = emulated::machine();
  machine.reset();
  machine.clockMode =
      options.virtualTime ? emulated::ClockMode::virtualTime : emulated::ClockMode::real;
  const std::string profileFile =
      !options.profileFile.empty()
          ? options.profileFile
          : emulated::profilePath(options.profile.empty() ? kDefaultProfile : options.profile);
  if (!emulated::loadProfileFile(profileFile, machine, &error)) fail(error);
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
    fail(error, kStatusWriteFailed);
  }

  if (!options.noLcdManager) {
    const std::string path =
        options.lcdManager.empty() ? std::string(EZR_LCD_EMULATOR_PATH) : options.lcdManager;
    if (lcd_emulator::Control* control = lcd_emulator::hostLcdManager(path)) {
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
  startWatchdog();
  Applet applet;
  const int status = applet.run();
  finish(status);
}
