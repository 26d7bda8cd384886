// One reset brings back every state the program keeps for its process, each
// left as a run may leave it: a host that starts a run from anything less would
// carry one run's state into the next.
#include "app/process_state.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <ostream>

#include "cpu/processor_info.h"
#include "lcd/drawing.h"
#include "lcdclient/client_state.h"
#include "tests/support/fresh_machine.h"

namespace {

struct LeftStateCase {
  const char* name;
  std::function<void()> leave;  // what a run left
};

void PrintTo(const LeftStateCase& c, std::ostream* out) { *out << c.name; }

using ProcessState = test_support::FreshMachineTest<::testing::TestWithParam<LeftStateCase>>;

TEST_P(ProcessState, OneResetBringsBackTheStartOfAProcess) {
  GetParam().leave();
  resetProcessState();
  EXPECT_EQ(scrollPosition, 0u);
  EXPECT_EQ(currentVoltageTable(), nullptr);
  EXPECT_EQ(currentMultiplierTable(), nullptr);
  EXPECT_EQ(lcdClientState.initialised, 0u);
  EXPECT_EQ(lcdClientState.serverModule, platform::kNoHandle);
  EXPECT_EQ(lcdClientState.operations, nullptr);
  EXPECT_EQ(lcdClientState.serverPath[0], '\0');
  EXPECT_EQ(m.openHandles(emulated::HandleKind::module), 0u) << "a loaded server stays loaded";
}

const LeftStateCase kLeftStates[] = {
    {"brandHalfScrolled", [] { scrollPosition = 17; }},
    {"voltageTableChosen", [] { setCurrentVoltageTable(volts0FMobile.data()); }},
    {"multiplierTableChosen", [] { setCurrentMultiplierTable(multipliers0FHalfSteps.data()); }},
    {"clientInitialised",
     [] {
       lcdClientState.initialised = 1;
       std::strcpy(lcdClientState.serverPath, "C:\\manager.dll");
     }},
    {"serverLoaded",
     [] {
       lcdClientState.initialised = 1;
       lcdClientState.serverModule = platform::loadModule(EZR_LCD_EMULATOR_PATH);
       ASSERT_NE(lcdClientState.serverModule, platform::kNoHandle);
     }},
};

INSTANTIATE_TEST_SUITE_P(LeftByARun, ProcessState, ::testing::ValuesIn(kLeftStates),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
