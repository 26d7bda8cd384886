// A brand string with "Z2" anywhere in it, beside any characters, doubles both
// cache figures of the processor screen; the brand text is taken up to its
// terminating zero, and the marker is matched exactly.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>

#include "tests/app/screens.h"
#include "tests/support/applet_runner.h"

namespace {

struct BrandCache {
  const char* name;
  std::string brand;  // up to 48 bytes; the rest of the leaves are zero
  const char* cache;
};

void PrintTo(const BrandCache& c, std::ostream* out) { *out << c.name; }

// tarvo-mobile-rev6 reports 128 KB of L1 and 1024 KB of L2.
constexpr const char* kSingle = "L1 128K & L2 1024K";
constexpr const char* kDoubled = "L1 256K & L2 2048K";

class DualCoreCache : public ::testing::TestWithParam<BrandCache> {};

TEST_P(DualCoreCache, DoublesBothFiguresWhereTheBrandHoldsZ2) {
  const BrandCache& c = GetParam();
  ASSERT_LE(c.brand.size(), 48u);
  AppletScenario scenario;
  scenario.machineSetup = [&](emulated::Machine& m) {
    char bytes[48] = {};
    std::memcpy(bytes, c.brand.data(), c.brand.size());
    for (std::uint32_t leaf = 0; leaf < 3; ++leaf) {
      std::uint32_t regs[4];
      std::memcpy(regs, bytes + 16 * leaf, sizeof regs);
      m.setCpuidAll(0x80000002 + leaf, {regs[0], regs[1], regs[2], regs[3]});
    }
  };
  scenario.buttons = {{8, 250}, {0, 350}};  // title -> processor
  scenario.untilMs = 1000;
  const AppletRecord run = runAppletScenario(scenario);
  const lcd_emulator::FrameCapture* shown = nullptr;
  for (const auto& f : run.frames) {
    if (screenOf(toFrame(f)) == ShownScreen::processor) {
      shown = &f;
      break;
    }
  }
  ASSERT_NE(shown, nullptr) << "no processor screen";
  EXPECT_EQ(readText(toFrame(*shown), 15, 45, 30), c.cache);
}

INSTANTIATE_TEST_SUITE_P(
    Brands, DualCoreCache,
    ::testing::Values(
        BrandCache{"SpacesAround", "EZR Tarvo 64 Z2 Dual Core Mobile 4800+", kDoubled},
        BrandCache{"FollowedByADash", "EZR Tarvo 64 Z2-4800+", kDoubled},
        BrandCache{"AfterLetters", "EZR Tarvo 64Z2 Mobile", kDoubled},
        BrandCache{"InsideAWord", "EZR TarvoZ2Mobile", kDoubled},
        BrandCache{"AtTheStart", "Z2 Tarvo 64 Mobile", kDoubled},
        BrandCache{"AtTheStartBeforeADigit", "Z24 Tarvo", kDoubled},
        BrandCache{"AtTheEnd", "EZR Tarvo 64 Mobile Z2", kDoubled},
        BrandCache{"AtTheEndOfAll48", "EZR Tarvo 64 Mobile with forty-eight letters  Z2", kDoubled},
        BrandCache{"Alone", "Z2", kDoubled}, BrandCache{"Twice", "Z2 Z2", kDoubled},
        BrandCache{"LowerCase", "EZR Tarvo 64 z2 Mobile", kSingle},
        BrandCache{"LowerCaseZ", "EZR Tarvo 64 z2-4800+", kSingle},
        BrandCache{"Apart", "EZR Tarvo 64 Z 2 Mobile", kSingle},
        BrandCache{"Reversed", "EZR Tarvo 64 2Z Mobile", kSingle},
        BrandCache{"ZAtTheEndAlone", "EZR Tarvo 64 Mobile Z", kSingle},
        // Past the terminating zero it is no longer the brand.
        BrandCache{"AfterTheTerminatingZero", std::string("EZR Tarvo\0Z2", 12), kSingle}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
