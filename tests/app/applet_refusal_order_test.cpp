// What is open while a start-up refusal's box shows, and the order of what
// goes after it: the processor information, then the driver client (its
// device handle closed), then the LCD connection's shutdown. The simulator
// and the Windows run share this code, so only the machine can tell the
// order. The objects' ends are seen where their memory goes back: the global
// deallocation functions are replaced, so this is a program of its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <new>
#include <ostream>
#include <string>
#include <vector>

#include "cpu/processor_info.h"
#include "hw/tools_driver.h"
#include "tests/support/applet_runner.h"

namespace {

enum class Step { box, processorInfoGone, deviceClosed, toolsDriverGone, managerCall };

const char* stepName(Step step) {
  constexpr const char* kNames[] = {"box", "processorInfoGone", "deviceClosed", "toolsDriverGone",
                                    "managerCall"};
  return kNames[static_cast<int>(step)];
}

// Filled on the applet's thread while armed; nothing here allocates.
constexpr std::size_t kMaxSteps = 64;
std::array<Step, kMaxSteps> steps;
std::size_t stepCount = 0;
thread_local bool armed = false;
std::uint64_t devicesClosed = 0;

// How the two objects are told in their memory as it goes back: a
// ProcessorInfo by its size and the vendor text it identified; a ToolsDriver
// by its size, its virtual table (or none: the undefined-behaviour checks
// clear it as the object ends) and its flag, and, where a ProcessorInfo went
// first, by being the driver that one used.
std::ptrdiff_t vendorOffset = 0;
std::ptrdiff_t driverOffset = -1;
std::ptrdiff_t isOpenOffset = 0;
char expectedVendor[13] = {};
const void* toolsDriverTable = nullptr;
const void* driverOfProcessorInfo = nullptr;

bool looksLikeToolsDriver(const void* block) {
  const void* table = *static_cast<const void* const*>(block);
  std::int32_t isOpen = 0;
  std::memcpy(&isOpen, static_cast<const char*>(block) + isOpenOffset, sizeof isOpen);
  if (table != toolsDriverTable && table != nullptr) return false;
  if (isOpen != 0 && isOpen != 1) return false;
  return driverOfProcessorInfo == nullptr || driverOfProcessorInfo == block;
}

void note(Step step) {
  if (stepCount < kMaxSteps) steps[stepCount++] = step;
}

// A device handle closed since the last step is a step of its own, before it.
void noteDeviceCloses() {
  const std::uint64_t closed = emulated::machine().closed(emulated::HandleKind::device);
  for (; devicesClosed < closed; ++devicesClosed) note(Step::deviceClosed);
}

void noteRelease(void* block, std::size_t size) {
  if (!armed || block == nullptr) return;
  armed = false;  // what the checks below call must not count
  if (size == sizeof(ProcessorInfo) &&
      std::memcmp(static_cast<char*>(block) + vendorOffset, expectedVendor, 13) == 0) {
    std::memcpy(&driverOfProcessorInfo, static_cast<char*>(block) + driverOffset,
                sizeof driverOfProcessorInfo);
    noteDeviceCloses();
    note(Step::processorInfoGone);
  } else if (size == sizeof(ToolsDriver) && looksLikeToolsDriver(block)) {
    noteDeviceCloses();
    note(Step::toolsDriverGone);
  }
  armed = true;
}

}  // namespace

// The replacements below pair malloc with free; GCC, seeing operator new's pointer reach
// free, would call that a mismatch.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t size) {
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return std::malloc(size == 0 ? 1 : size);
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept {
  return operator new(size, tag);
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t size) noexcept {
  noteRelease(p, size);
  std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

// The layout facts the release check needs, from objects made on a machine
// with neither CPUID nor driver (no register is read, no handle opened).
void learnLayouts() {
  emulated::Machine& m = emulated::machine();
  m.reset();
  m.cpuidPresent = false;
  m.driver = emulated::DriverState::absent;
  const auto driver = std::make_unique<ToolsDriver>();
  toolsDriverTable = *reinterpret_cast<const void* const*>(driver.get());
  isOpenOffset =
      reinterpret_cast<const char*>(&driver->isOpen) - reinterpret_cast<const char*>(driver.get());
  const ProcessorInfo info(driver.get());
  const auto* bytes = reinterpret_cast<const char*>(&info);
  vendorOffset = reinterpret_cast<const char*>(&info.vendor) - bytes;
  // The one pointer-aligned place in it that holds the driver's address.
  const ToolsDriver* address = driver.get();
  for (std::size_t at = 0; at + sizeof address <= sizeof info; at += alignof(void*))
    if (std::memcmp(bytes + at, &address, sizeof address) == 0) driverOffset = at;
  m.reset();
}

struct Refusal {
  const char* profile;
  std::array<std::uint64_t, emulated::kHandleKindCount> openWhileShown;
  std::vector<Step> after;  // from the box on
};

void PrintTo(const Refusal& r, std::ostream* out) { *out << r.profile; }

std::array<std::uint64_t, emulated::kHandleKindCount> open(std::uint64_t devices) {
  std::array<std::uint64_t, emulated::kHandleKindCount> handles{};
  handles[static_cast<std::size_t>(emulated::HandleKind::module)] = 1;  // the LCD manager
  handles[static_cast<std::size_t>(emulated::HandleKind::device)] = devices;
  return handles;
}

class RefusalOrder : public ::testing::TestWithParam<Refusal> {};

TEST_P(RefusalOrder, BoxThenProcessorInfoThenDriverThenTheLcdShutdown) {
  const Refusal& r = GetParam();
  learnLayouts();
  ASSERT_GE(driverOffset, 0) << "no driver pointer found in a ProcessorInfo";
  stepCount = 0;
  driverOfProcessorInfo = nullptr;
  AppletScenario scenario;
  scenario.profile = r.profile;
  scenario.machineSetup = [](emulated::Machine& m) {
    const platform::CpuidOutput leaf0 = m.processors[0].cpuid.leaves.contains(0)
                                            ? m.processors[0].cpuid.leaves.at(0)
                                            : platform::CpuidOutput{};
    std::memcpy(expectedVendor, &leaf0.ebx, 4);
    std::memcpy(expectedVendor + 4, &leaf0.edx, 4);
    std::memcpy(expectedVendor + 8, &leaf0.ecx, 4);
    expectedVendor[12] = '\0';
    m.onMessageBox = [&m](const emulated::MessageBoxRecord&) {
      devicesClosed = m.closed(emulated::HandleKind::device);
      note(Step::box);
      armed = true;
    };
  };
  scenario.beforeManagerCall = [] {
    if (!armed) return;
    armed = false;
    noteDeviceCloses();
    note(Step::managerCall);
    armed = true;
  };
  const AppletRecord run = runAppletScenario(scenario);
  armed = false;

  EXPECT_EQ(run.exitStatus, 0);
  ASSERT_EQ(run.messageBoxes.size(), 1u);
  EXPECT_EQ(run.messageBoxes[0].openWhileShown, r.openWhileShown)
      << "handles open while the box showed, by kind (registry key, module, device set, "
         "device, thread, event)";
  std::vector<std::string> seen;
  for (std::size_t i = 0; i < stepCount; ++i) seen.push_back(stepName(steps[i]));
  std::vector<std::string> expected;
  for (Step step : r.after) expected.push_back(stepName(step));
  EXPECT_EQ(seen, expected);
}

const std::vector<Step> kProcessorRefusal = {
    Step::box,         Step::processorInfoGone, Step::deviceClosed, Step::toolsDriverGone,
    Step::managerCall, Step::managerCall,       Step::managerCall};

INSTANTIATE_TEST_SUITE_P(
    Profiles, RefusalOrder,
    ::testing::Values(
        // The driver's box: no device was ever opened, nothing of the processor made.
        Refusal{"tarvo-nodriver",
                open(0),
                {Step::box, Step::toolsDriverGone, Step::managerCall, Step::managerCall,
                 Step::managerCall}},
        Refusal{"other-vendor", open(1), kProcessorRefusal},
        Refusal{"later-family", open(1), kProcessorRefusal}),
    [](const auto& info) {
      std::string name = info.param.profile;
      std::replace(name.begin(), name.end(), '-', '_');
      return name;
    });

}  // namespace
