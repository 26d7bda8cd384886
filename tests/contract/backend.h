// The shared contract cases of the platform seam run against either backend:
// the native suite links them with the emulated machine, the Windows suite
// with the real system under Wine. Each backend's suite provides these
// hooks: how to set up what a case needs, and what the backend can show.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace contract {

// ---- Around every case
void setUp();
void tearDown();

// True where the backend is Wine, which is more lenient than Windows in some
// respects; the cases that depend on one say so and are skipped there.
bool underWine();

// ---- Registry: one key of the cases' own, HKEY_LOCAL_MACHINE\kKey.
inline constexpr const char* kKey = "SOFTWARE\\EzrContract\\Key";
// Makes the key with `value` as its raw default value (no value: empty optional).
void writeKey(const std::optional<std::vector<std::uint8_t>>& value);
void removeKey();

// ---- Modules: a module of the suite's own that exports an entry
// "EzrContractEntry" returning 0x5EED when called with no arguments.
std::string testModulePath();
// True while the module is loaded in the process.
bool moduleIsLoaded();

// ---- Console: the standard streams go to files between begin and end;
// standard input reads `input`.
void beginConsoleCapture(const std::string& input);
struct ConsoleCapture {
  std::string out;
  std::string err;
};
ConsoleCapture endConsoleCapture();

// ---- Devices
// Registers an interface of a class of the cases' own whose device is not
// present, and gives its class; false (with a reason) when the backend
// cannot set one up here.
bool registerStaleInterface(platform::Guid* interfaceClass, std::string* reason);
void removeStaleInterface();
// A path that exists and opens with read and write access.
std::string openablePath();

// ---- Threads and events
// The logical processor (from 1) the calling thread runs on.
std::uint32_t currentProcessor();
// Makes the next creations fail (until tearDown);
// false (with a reason) where the backend cannot be made to.
bool failEventCreation(std::string* reason);
bool failThreadCreation(std::string* reason);
// True where a thread that is resumed before it is pinned starts, every time,
// on the processor of the thread that resumed it; false (with a reason) where
// the scheduler may start it anywhere.
bool startsOnItsStarter(std::string* reason);

// ---- CPUID: makes leaf 0 answer a vendor and a highest leaf of at least 1
// (the real processor does so by itself).
void giveLeafZero();

}  // namespace contract

// Every contract case starts and ends with the backend's hooks.
class ContractTest : public ::testing::Test {
 protected:
  void SetUp() override { contract::setUp(); }
  void TearDown() override { contract::tearDown(); }
};

template <typename Case>
class ContractCaseTest : public ContractTest, public ::testing::WithParamInterface<Case> {};

// Case names for parameterised tables whose cases carry a `name`.
struct CaseName {
  template <typename Info>
  std::string operator()(const Info& info) const {
    return info.param.name;
  }
};
