// What one refresh of each screen costs, against what it cannot cost less than.
//
// Floors: a frame's memset and memcpy (the compose of any screen at least clears or copies
// one frame and hands one over); creating, pinning and joining one thread (the least a
// clocks refresh can do, since its link reading must run on a pinned thread). Each
// benchmark reports its time over its floor as the counter "ratio".
#include <benchmark/benchmark.h>
#include <pthread.h>
#include <sched.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "app/screen_drawing.h"
#include "lcd/drawing.h"
#include "lcd/images.h"
#include "platform/emulated/machine.h"
#include "platform/emulated/profile.h"
#include "standins/applet_host.h"
#include "standins/lcd_manager/emulator_control.h"

namespace {

// Nanoseconds per iteration of the floors, measured once before the benchmarks that use them.
double frameFloorNs = 0;
double threadFloorNs = 0;

// Wall time of a timed loop, for the ratio to its floor.
struct LoopClock {
  timespec start{};
  LoopClock() { clock_gettime(CLOCK_MONOTONIC, &start); }
  void restart() { clock_gettime(CLOCK_MONOTONIC, &start); }
  double elapsedNs() const {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec - start.tv_sec) * 1e9 +
           static_cast<double>(now.tv_nsec - start.tv_nsec);
  }
};

void reportRatio(benchmark::State& state, double floorNs, double elapsedNs) {
  if (floorNs > 0 && state.iterations() > 0)
    state.counters["ratio"] = elapsedNs / static_cast<double>(state.iterations()) / floorNs;
}

void BM_FrameFloor(benchmark::State& state) {
  LcdFrame frame{};
  LcdFrame sent{};
  LoopClock clock;
  for (auto _ : state) {
    std::memset(frame.data(), 0, frame.size());
    benchmark::ClobberMemory();
    std::memcpy(sent.data(), frame.data(), frame.size());
    benchmark::ClobberMemory();
  }
  const double ns = clock.elapsedNs();
  frameFloorNs = ns / static_cast<double>(state.iterations());
  state.counters["ratio"] = 1.0;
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
  LoopClock clock;
  for (auto _ : state) {
    copyImage(frame, backdrop);
    benchmark::ClobberMemory();
  }
  reportRatio(state, frameFloorNs, clock.elapsedNs());
}

// Argument: the text offset, 0 (badge, 19-character window) or 40 (25 characters).
void BM_ComposeProcessor(benchmark::State& state) {
  const ScreenData data = preparedData(static_cast<std::int32_t>(state.range(0)));
  LcdFrame backdrop;
  drawProcessorBackdrop(backdrop, data);
  double volts = 1.35;
  LcdFrame frame{};
  LoopClock clock;
  for (auto _ : state) {
    benchmark::DoNotOptimize(volts);
    drawProcessorScreen(frame, backdrop, data, volts);
    benchmark::ClobberMemory();
  }
  reportRatio(state, frameFloorNs, clock.elapsedNs());
}

void BM_ComposeClocks(benchmark::State& state) {
  const ScreenData data = preparedData(0);
  LcdFrame backdrop;
  drawClocksBackdrop(backdrop, data);
  const std::string link = "1000 MHz";
  std::int32_t mhz = 2200;
  LcdFrame frame{};
  LoopClock clock;
  for (auto _ : state) {
    benchmark::DoNotOptimize(mhz);
    drawClocksScreen(frame, backdrop, data, mhz, link.c_str());
    benchmark::ClobberMemory();
  }
  reportRatio(state, frameFloorNs, clock.elapsedNs());
}

void* emptyRoutine(void*) { return nullptr; }

// Argument 1: pinned to the processor the benchmark runs on, as the link reading pins its
// probe; 0: a plain create and join, the floor of the simulator's refreshes.
// The pinned thread is pinned after it is created, to the processor the caller runs on at
// that moment, as the emulated machine starts its probe: here, a create with the affinity
// in its attributes costs several times more than a create followed by the pinning.
void BM_ThreadFloor(benchmark::State& state) {
  const bool pinned = state.range(0) != 0;
  LoopClock clock;
  for (auto _ : state) {
    pthread_t thread;
    if (pthread_create(&thread, nullptr, emptyRoutine, nullptr) != 0) {
      state.SkipWithError("pthread_create failed");
      break;
    }
    if (pinned) {
      const int cpu = sched_getcpu();
      if (cpu >= 0) {
        cpu_set_t here;
        CPU_ZERO(&here);
        CPU_SET(static_cast<unsigned>(cpu), &here);
        pthread_setaffinity_np(thread, sizeof here, &here);
      }
    }
    pthread_join(thread, nullptr);
  }
  if (pinned) threadFloorNs = clock.elapsedNs() / static_cast<double>(state.iterations());
  state.counters["ratio"] = 1.0;
}

// The applet itself on the emulated machine, on one screen: each frame it sends ends one
// iteration, so an iteration is all a screen does between two of its frames (the pauses in
// virtual time). The read after the last one stops the run.
// Argument: the title screen's button word that leads to the screen (4 clocks, 8 processor),
// 0 for the title screen itself. Only the clocks screen has a floor to compare with.
void BM_ScreenRefresh(benchmark::State& state) {
  applet_host::AppletHost host;
  emulated::Machine& machine = host.machine();
  machine.clockMode = emulated::ClockMode::virtualTime;
  machine.echoOut = false;
  std::string error;
  if (!emulated::loadProfileFile(emulated::profilePath("tarvo-mobile-rev6"), machine, &error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  machine.logLimit = 1000;  // the machine keeps its latest records only, as in the simulator
  lcd_emulator::Control* control = host.hostLcdManager(EZR_LCD_EMULATOR_PATH, &error);
  if (control == nullptr) {
    state.SkipWithError(error.c_str());
    return;
  }
  control->setRefreshMs(0);
  control->keepCalls(16);
  control->keepFrames(1);
  const auto entryWord = static_cast<std::uint32_t>(state.range(0));
  LoopClock clock;
  double elapsedNs = 0;
  bool onScreen = entryWord == 0;
  std::size_t framesSeen = 0;
  // The title screen's first read leads to the screen, which then stays.
  control->setButtonSource([&]() -> std::uint32_t {
    if (!onScreen) {
      onScreen = true;
      return entryWord;
    }
    if (control->frameCount() != framesSeen) {
      if (framesSeen == 0) clock.restart();  // from the screen's first frame on
      framesSeen = control->frameCount();
      if (!state.KeepRunning()) {
        elapsedNs = clock.elapsedNs();
        host.requestStop();
      }
    }
    return 0;
  });
  if (host.run().end != emulated::Machine::ProgramEnd::stopped) {
    state.SkipWithError("the applet ended before the refreshes were done");
    return;
  }
  if (entryWord == 4) reportRatio(state, threadFloorNs, elapsedNs);
}

}  // namespace

BENCHMARK(BM_FrameFloor);
BENCHMARK(BM_ComposeTitle);
BENCHMARK(BM_ComposeProcessor)->Arg(0)->Arg(40)->ArgName("textOffset");
BENCHMARK(BM_ComposeClocks);
BENCHMARK(BM_ThreadFloor)->Arg(0)->Arg(1)->ArgName("pinned")->UseRealTime();
BENCHMARK(BM_ScreenRefresh)->Arg(0)->Arg(8)->Arg(4)->ArgName("entryWord")->UseRealTime();
