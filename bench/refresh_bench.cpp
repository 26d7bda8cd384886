// What one refresh of each screen costs, against what it cannot cost less than.
//
// Floors: a frame's memset and its copy into the update's frame record (the compose of any
// screen at least clears or copies one frame and hands one over); one reading's probe thread
// as the link reading runs it: an event, a thread created and pinned to the processor its
// waiter runs on, started, waited for with the emulated machine's kind of wait (a few yields,
// then sleep), and closed (the least a clocks refresh can do). The compose benchmarks copy
// their frame into a frame record as sending it does. The benchmarks report times only:
// bench/refresh_ratios.sh divides the medians of one run by their floors' medians. The
// screens' refreshes and the reading floor also report "vcsw", the voluntary context
// switches (the times a thread of the process blocked) per iteration.
#include <benchmark/benchmark.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>

#include "app/screen_drawing.h"
#include "contracts/lcd_abi.h"
#include "lcd/drawing.h"
#include "lcd/images.h"
#include "platform/emulated/machine.h"
#include "platform/emulated/profile.h"
#include "standins/applet_in_process.h"
#include "standins/lcd_manager/emulator_control.h"

namespace {

// Voluntary context switches of the whole process so far, ended threads included.
long voluntarySwitches() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_nvcsw;
}

void reportSwitches(benchmark::State& state, long before) {
  if (state.iterations() > 0)
    state.counters["vcsw"] =
        static_cast<double>(voluntarySwitches() - before) / static_cast<double>(state.iterations());
}

// Both buffers escape, so that the compiler must do the memset and the copy each time: the
// barrier after the memset makes the copy read what it wrote, the one after the copy keeps it.
void BM_FrameFloor(benchmark::State& state) {
  LcdFrame frame{};
  lcd_abi::LcdFrameRecord sent{};
  benchmark::DoNotOptimize(frame.data());
  benchmark::DoNotOptimize(sent.pixels);
  for (auto _ : state) {
    std::memset(frame.data(), 0, frame.size());
    benchmark::ClobberMemory();
    std::memcpy(sent.pixels, frame.data(), frame.size());
    benchmark::ClobberMemory();
  }
}

// The composed frame's copy into the frame record that goes with the update.
void send(lcd_abi::LcdFrameRecord& record, const LcdFrame& frame) {
  std::memcpy(record.pixels, frame.data(), sizeof record.pixels);
  benchmark::ClobberMemory();
}

// The screens draw from what the applet prepares at start-up.
const char* const kBrand = "EZR Tarvo 64 Z2 Dual Core Mobile 4800+  ";

ScreenData preparedData(std::int32_t textOffset) {
  ScreenData data;
  if (textOffset == 0) data.overlayFrame = overlayImage;
  data.textOffset = textOffset;
  data.brandText = kBrand;
  data.cacheText = "L1 256K & L2 1024K";
  data.memoryClockText = "Mem Freq 200 MHz";
  return data;
}

void BM_ComposeTitle(benchmark::State& state) {
  LcdFrame backdrop;
  drawTitleBackdrop(backdrop);
  LcdFrame frame{};
  lcd_abi::LcdFrameRecord record{};
  benchmark::DoNotOptimize(frame.data());
  benchmark::DoNotOptimize(record.pixels);
  for (auto _ : state) {
    copyImage(frame, backdrop);
    benchmark::ClobberMemory();
    send(record, frame);
  }
}

// Argument: the text offset, 0 (badge, 19-character window) or 40 (25 characters).
void BM_ComposeProcessor(benchmark::State& state) {
  const ScreenData data = preparedData(static_cast<std::int32_t>(state.range(0)));
  LcdFrame backdrop;
  drawProcessorBackdrop(backdrop, data);
  double volts = 1.35;
  LcdFrame frame{};
  lcd_abi::LcdFrameRecord record{};
  benchmark::DoNotOptimize(frame.data());
  benchmark::DoNotOptimize(record.pixels);
  for (auto _ : state) {
    benchmark::DoNotOptimize(volts);
    drawProcessorScreen(frame, backdrop, data, volts);
    benchmark::ClobberMemory();
    send(record, frame);
  }
}

void BM_ComposeClocks(benchmark::State& state) {
  const ScreenData data = preparedData(0);
  LcdFrame backdrop;
  drawClocksBackdrop(backdrop, data);
  const std::string link = "1000 MHz";
  std::int32_t mhz = 2200;
  LcdFrame frame{};
  lcd_abi::LcdFrameRecord record{};
  benchmark::DoNotOptimize(frame.data());
  benchmark::DoNotOptimize(record.pixels);
  for (auto _ : state) {
    benchmark::DoNotOptimize(mhz);
    drawClocksScreen(frame, backdrop, data, mhz, link.c_str());
    benchmark::ClobberMemory();
    send(record, frame);
  }
}

// The manual-reset event a probe signals as its last act.
struct DoneEvent {
  std::mutex mutex;
  std::condition_variable changed;
  bool set = false;

  bool isSet() {
    std::lock_guard lock(mutex);
    return set;
  }
};

void* signalDone(void* argument) {
  auto* done = static_cast<DoneEvent*>(argument);
  {
    std::lock_guard lock(done->mutex);
    done->set = true;
  }
  done->changed.notify_all();
  return nullptr;
}

void* emptyRoutine(void*) { return nullptr; }

// A plain create and join, the floor of the simulator's refreshes (bench/simulator_figures.sh).
void BM_ThreadFloor(benchmark::State& state) {
  for (auto _ : state) {
    pthread_t thread;
    if (pthread_create(&thread, nullptr, emptyRoutine, nullptr) != 0) {
      state.SkipWithError("pthread_create failed");
      break;
    }
    pthread_join(thread, nullptr);
  }
}

// One reading's probe, the least it can be: an event; a thread created suspended (here:
// created when it is started, since a suspended thread runs nothing) and pinned to the
// processor its waiter runs on, as the emulated machine pins it; its wait as the emulated
// machine waits, a few yields for the probe to end, then sleep on the event; then the event
// and the thread closed (the thread has signalled: joined).
void BM_ReadingFloor(benchmark::State& state) {
  constexpr int kYieldsBeforeSleeping = 4;  // as the emulated wait
  const long switches = voluntarySwitches();
  for (auto _ : state) {
    DoneEvent done;
    pthread_t thread;
    if (pthread_create(&thread, nullptr, signalDone, &done) != 0) {
      state.SkipWithError("pthread_create failed");
      break;
    }
    const int cpu = sched_getcpu();
    if (cpu >= 0) {
      cpu_set_t here;
      CPU_ZERO(&here);
      CPU_SET(static_cast<unsigned>(cpu), &here);
      pthread_setaffinity_np(thread, sizeof here, &here);
    }
    for (int i = 0; i < kYieldsBeforeSleeping && !done.isSet(); ++i) sched_yield();
    {
      std::unique_lock lock(done.mutex);
      done.changed.wait(lock, [&done] { return done.set; });
    }
    pthread_join(thread, nullptr);
  }
  reportSwitches(state, switches);
}

// The applet itself on the emulated machine, on one screen: each frame it sends ends one
// iteration, so an iteration is all a screen does between two of its frames (the pauses in
// virtual time). The read after the last one stops the run.
// Argument: the title screen's button word that leads to the screen (4 clocks, 8 processor),
// 0 for the title screen itself. Only the clocks screen has a floor to compare with (its
// pauses are none). "vcsw"
// counts from the screen's first frame on: the clocks screen's probe thread, pinned to the
// processor its waiter runs on, may end before the waiter has to sleep.
void BM_ScreenRefresh(benchmark::State& state) {
  applet_in_process::AppletInProcess host;
  emulated::Machine& machine = host.machine();
  machine.clockMode = emulated::ClockMode::virtualTime;
  machine.echoOut = false;
  std::string error;
  if (!emulated::loadProfileFile(emulated::profilePath("tarvo-mobile-rev6"), machine, &error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  machine.logLimit = 1000;  // the machine keeps its latest records only, as in the simulator
  lcd_emulator::Control* control = host.registerLcdManager(EZR_LCD_EMULATOR_PATH, &error);
  if (control == nullptr) {
    state.SkipWithError(error.c_str());
    return;
  }
  control->setRefreshMs(0);
  control->keepCalls(16);
  control->keepFrames(1);
  const auto entryWord = static_cast<std::uint32_t>(state.range(0));
  long switches = 0;
  bool onScreen = entryWord == 0;
  std::size_t framesSeen = 0;
  // The title screen's first read leads to the screen, which then stays.
  control->setButtonSource([&]() -> std::uint32_t {
    if (!onScreen) {
      onScreen = true;
      return entryWord;
    }
    if (control->frameCount() != framesSeen) {
      if (framesSeen == 0) switches = voluntarySwitches();  // as the first iteration starts
      framesSeen = control->frameCount();
      if (!state.KeepRunning()) {
        reportSwitches(state, switches);
        host.requestStop();
      }
    }
    return 0;
  });
  if (host.run().end != emulated::Machine::ProgramEnd::stopped) {
    state.SkipWithError("the applet ended before the refreshes were done");
    return;
  }
}

}  // namespace

BENCHMARK(BM_FrameFloor);
BENCHMARK(BM_ComposeTitle);
BENCHMARK(BM_ComposeProcessor)->Arg(0)->Arg(40)->ArgName("textOffset");
BENCHMARK(BM_ComposeClocks);
BENCHMARK(BM_ThreadFloor)->UseRealTime();
BENCHMARK(BM_ReadingFloor)->UseRealTime();
BENCHMARK(BM_ScreenRefresh)->Arg(0)->Arg(8)->Arg(4)->ArgName("entryWord")->UseRealTime();
