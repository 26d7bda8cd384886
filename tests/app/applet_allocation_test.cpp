// The applet's own code takes nothing from the heap once a screen runs: 100 refreshes of each
// screen on the emulated machine make no allocation outside the platform. What the platform
// does for a call (the emulated machine, the LCD manager emulator, the probe thread the link
// reading starts) is not the applet's and is left out: an allocation counts when no frame of
// its call stack lies in the platform or the manager module.
#include <dlfcn.h>
#include <execinfo.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "tests/app/screens.h"
#include "tests/support/applet_runner.h"
#include "tests/support/lcd_emulator_fixture.h"

namespace {

// Counting happens only on the thread that turned it on: the applet's main thread.
thread_local bool counting = false;
thread_local bool inside = false;  // the count's own work allocates nothing, but be sure
long applicationAllocations = 0;
long platformAllocations = 0;  // seen and left out: the count does run
char firstCaller[256] = "";

bool platformFrame(void* address) {
  Dl_info info{};
  if (dladdr(address, &info) == 0) return false;
  if (info.dli_fname != nullptr &&
      std::strcmp(info.dli_fname, lcd_emulator_test::lcdEmulatorPath()) == 0)
    return true;
  const char* name = info.dli_sname;
  if (name == nullptr) return false;
  for (const char* prefix :
       {"_ZN8platform", "_ZN8emulated", "_ZN12lcd_emulator", "_ZNK8emulated"}) {
    if (std::strncmp(name, prefix, std::strlen(prefix)) == 0) return true;
  }
  return false;
}

void noteAllocation() {
  if (!counting || inside) return;
  inside = true;
  void* frames[64];
  const int depth = backtrace(frames, 64);
  bool platform = false;
  for (int i = 1; i < depth && !platform; ++i) platform = platformFrame(frames[i]);
  if (platform) {
    ++platformAllocations;
  } else {
    if (applicationAllocations++ == 0) {
      // The first own allocation's callers, for the failure message.
      std::size_t used = 0;
      for (int i = 1; i < depth && i < 8; ++i) {
        Dl_info info{};
        const char* name = dladdr(frames[i], &info) != 0 && info.dli_sname ? info.dli_sname : "?";
        used += static_cast<std::size_t>(
            std::snprintf(firstCaller + used, sizeof firstCaller - used, "%s ", name));
        if (used >= sizeof firstCaller) break;
      }
    }
  }
  inside = false;
}

}  // namespace

// The replacements below pair malloc with free; GCC, seeing operator new's pointer reach
// free, would call that a mismatch.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t size) {
  noteAllocation();
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  noteAllocation();
  return std::malloc(size == 0 ? 1 : size);
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept {
  return operator new(size, tag);
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

constexpr int kSettlingFrames = 5;
constexpr int kCountedRefreshes = 100;

struct ScreenCase {
  const char* profile;
  std::uint32_t entryWord;  // 0: the title screen
  ShownScreen screen;
};

void PrintTo(const ScreenCase& c, std::ostream* out) { *out << c.profile << ", " << c.screen; }

class AllocationsPerRefresh : public ::testing::TestWithParam<ScreenCase> {};

// Read by the scenario's callbacks.
ShownScreen target;
int framesOnTarget = 0;

TEST_P(AllocationsPerRefresh, NoneInTheAppletsOwnCode) {
  const ScreenCase& c = GetParam();
  AppletScenario scenario;
  scenario.profile = c.profile;
  if (c.entryWord != 0) {
    scenario.buttons.push_back({c.entryWord, 250});
    scenario.buttons.push_back({0, 350});
  }
  scenario.refreshMs = 0;
  scenario.untilMs = 10'000'000;
  target = c.screen;
  framesOnTarget = 0;
  scenario.onFrame = [](lcd_emulator::Control&, const lcd_emulator::FrameCapture& f) {
    if (screenOf(toFrame(f)) != target) return;
    // The frame observer runs inside the manager's update: counting starts and ends on the
    // applet's own thread, between two refreshes.
    ++framesOnTarget;
    if (framesOnTarget == kSettlingFrames) {
      applicationAllocations = 0;
      platformAllocations = 0;
      counting = true;
    } else if (framesOnTarget == kSettlingFrames + kCountedRefreshes) {
      counting = false;
      if (applicationAllocations != 0)
        std::fprintf(stderr, "first own allocation: %s\n", firstCaller);
      noteScenarioValue("allocations", applicationAllocations);
      noteScenarioValue("platformAllocations", platformAllocations);
      noteScenarioValue("refreshes", kCountedRefreshes);
      stopScenario();
    }
  };
  const AppletRecord run = runAppletScenario(scenario);
  ASSERT_TRUE(run.stopped);
  ASSERT_TRUE(run.notes.contains("refreshes")) << "the screen was not reached";
  EXPECT_EQ(run.notes.at("allocations"), 0);
  EXPECT_GT(run.notes.at("platformAllocations"), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Screens, AllocationsPerRefresh,
    ::testing::Values(ScreenCase{"tarvo-mobile-rev6", 0, ShownScreen::title},
                      ScreenCase{"tarvo-mobile-rev6", 8, ShownScreen::processor},
                      ScreenCase{"tarvo-mobile-rev6", 4, ShownScreen::clocks},
                      ScreenCase{"tarvo-nolongmode", 8, ShownScreen::processor},
                      ScreenCase{"tarvo-nolongmode", 4, ShownScreen::clocks}));

}  // namespace
