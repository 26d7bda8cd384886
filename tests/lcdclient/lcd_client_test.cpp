// The client against a probe module that records what reaches each slot, and
// against modules that are no LCD manager at all.
#include "lcdclient/lcd_client.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "lcdclient/client_state.h"
#include "lcdclient/server_loader.h"
#include "platform/emulated/machine.h"
#include "tests/lcdclient/modules/null_slot_modules.h"
#include "tests/lcdclient/modules/probe_module.h"
#include "tests/support/fresh_machine.h"

namespace {

using emulated::HandleKind;

// Held open for the whole run, so the state seen here is the state of the
// module that the client loads and frees.
probe::State& probeState() {
  // The lambda runs once, on first use, and the handle it opens is not closed. The client's own
  // load and unload then only change the module's reference count, so results, calls and the
  // returned reference stay valid across kxLcdDeInit. It also means the state carries over from
  // one test to the next until SetUp resets it.
  static probe::State* state = [] {
    void* module = dlopen(LCD_PROBE_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
    EXPECT_NE(module, nullptr) << dlerror();
    auto entry = reinterpret_cast<probe::StateEntryFn>(dlsym(module, probe::kStateEntryName));
    EXPECT_NE(entry, nullptr);
    return entry();
  }();
  return *state;
}

// Stores the path as a string value, which counts its ending NUL: a path of 259 characters makes a
// value of 260 bytes.
void registerServer(const std::string& path) {
  emulated::machine().setRegistryString(kServerKey, path);
}

// Stores just the characters given, without a NUL, since begin() to end() leaves the terminator
// out. Use it where the client must cope with an unterminated value.
void registerRaw(const std::string& bytes) {
  emulated::machine().registry[kServerKey] = std::vector<std::uint8_t>(bytes.begin(), bytes.end());
}

// The probe's path padded with extra slashes to exactly `length` bytes.
std::string paddedProbePath(std::size_t length) {
  // Extra leading slashes do not change which file a path names on Linux, so a padded path still
  // opens the probe and a refusal can only come from its length. A 40-character path padded to 260
  // gets 220 slashes. `length` must not be below the path's own size, or the unsigned subtraction
  // wraps around.
  std::string path = LCD_PROBE_MODULE_PATH;
  return std::string(length - path.size(), '/') + path;
}

// Gives each test a fresh machine and a blank probe, and afterwards checks that what was opened
// was also closed. The client's state is one global object, so the de-init in TearDown is also
// what keeps an initialised client from reaching the next test.
class LcdClientTest : public test_support::FreshMachineTest<> {
 protected:
  void SetUp() override {
    FreshMachineTest::SetUp();
    // The probe module outlives the test, so old calls and chosen results would still be there.
    // This sets all results back to 0, empties both lists and offers the table again.
    probeState() = probe::State{};
  }
  void TearDown() override {
    // Must come before the counts are compared, because many tests end with the client still
    // initialised and its module loaded. After a test that has already de-initialised, it returns
    // 0 and changes nothing.
    kxLcdDeInit();
    // Whatever a test did, nothing stays loaded or open.
    EXPECT_EQ(emulated::machine().opened(HandleKind::module),
              emulated::machine().closed(HandleKind::module));
    // The key is checked apart from the module: it is closed within kxLcdInit, also on the failing
    // paths, and does not wait for de-init.
    EXPECT_EQ(emulated::machine().opened(HandleKind::registryKey),
              emulated::machine().closed(HandleKind::registryKey));
    FreshMachineTest::TearDown();
  }

  // Returned by reference so that a test can clear the list halfway and then compare only what
  // follows.
  std::vector<probe::Call>& calls() { return probeState().calls; }
  std::uint64_t modulesLoaded() { return emulated::machine().opened(HandleKind::module); }
  std::uint64_t modulesFreed() { return emulated::machine().closed(HandleKind::module); }
  // The kinds of the handles given back so far, in order.
  static std::vector<HandleKind> releasedKinds() {
    std::vector<HandleKind> kinds;
    for (const emulated::HandleRelease& r : emulated::machine().releases()) kinds.push_back(r.kind);
    return kinds;
  }
};

TEST_F(LcdClientTest, InitLoadsTheRegisteredServerAndCallsSlot0) {
  registerServer(LCD_PROBE_MODULE_PATH);
  probeState().results[0] = 0;

  EXPECT_EQ(kxLcdInit(), 0u);
  EXPECT_EQ(lcdClientState.initialised, 1u);
  EXPECT_STREQ(lcdClientState.serverPath, LCD_PROBE_MODULE_PATH);
  EXPECT_NE(lcdClientState.operations, nullptr);
  // This list gets one entry for each GetInterface call, so the comparison checks both the
  // argument 1 and that the table was asked for just once.
  EXPECT_EQ(probeState().getInterfaceArguments, std::vector<std::uint32_t>{1});
  EXPECT_EQ(calls(), std::vector<probe::Call>{{.slot = 0}});
  EXPECT_EQ(modulesLoaded(), 1u);
  EXPECT_EQ(modulesFreed(), 0u);
  // The key is closed once the server is loaded.
  EXPECT_EQ(emulated::machine().opened(HandleKind::registryKey), 1u);
  EXPECT_EQ(emulated::machine().closed(HandleKind::registryKey), 1u);
}

TEST_F(LcdClientTest, SecondInitReturns1247AndNeitherLoadsNorCallsTheManager) {
  registerServer(LCD_PROBE_MODULE_PATH);
  ASSERT_EQ(kxLcdInit(), 0u);
  calls().clear();

  EXPECT_EQ(kxLcdInit(), kLcdAlreadyInitialised);
  EXPECT_TRUE(calls().empty());
  // Still one entry, from the first init: the second call did not ask for the table again. With
  // the module and key counts also still at 1, the refusal must come before the registry is read.
  EXPECT_EQ(probeState().getInterfaceArguments.size(), 1u);
  EXPECT_EQ(modulesLoaded(), 1u);
  EXPECT_EQ(emulated::machine().opened(HandleKind::registryKey), 1u);
}

// One way for kxLcdInit to fail. `arrange` runs inside the test body, after SetUp, because the
// fresh machine and the probe reset would wipe anything prepared earlier. `releases` is the exact
// order of handles given back, empty when nothing was opened.
struct LoadFailure {
  const char* name;
  std::function<void()> arrange;
  // A loaded module is freed before the key is closed.
  std::vector<HandleKind> releases;
};

void PrintTo(const LoadFailure& failure, std::ostream* out) { *out << failure.name; }

class LoadFailureTest : public LcdClientTest, public ::testing::WithParamInterface<LoadFailure> {};

TEST_P(LoadFailureTest, InitReturns1722AndLeavesNothingBehind) {
  GetParam().arrange();

  EXPECT_EQ(kxLcdInit(), kLcdServerUnavailable);
  EXPECT_EQ(lcdClientState.initialised, 0u);
  EXPECT_EQ(lcdClientState.serverModule, platform::kNoHandle);
  EXPECT_EQ(lcdClientState.operations, nullptr);
  // Compared with each other and not with a number, since some cases fail before a module is
  // loaded (0 and 0) and others after (1 and 1).
  EXPECT_EQ(modulesLoaded(), modulesFreed());
  EXPECT_EQ(emulated::machine().opened(HandleKind::registryKey),
            emulated::machine().closed(HandleKind::registryKey));
  EXPECT_EQ(releasedKinds(), GetParam().releases);

  // A connect after the failed init must be refused by the client itself. The empty call list then
  // covers both steps: neither the init nor the connect reached a slot.
  lcd_abi::LcdConnectRecord record{};
  EXPECT_EQ(kxLcdConnect(&record), kLcdNotInitialised);
  EXPECT_TRUE(calls().empty());
}

// The cases run in the order in which init proceeds, and `releases` grows with it. Without a key
// nothing is given back; once the key is open, it alone is closed; once a module is loaded, the
// module goes first and then the key.
INSTANTIATE_TEST_SUITE_P(
    Cases, LoadFailureTest,
    ::testing::Values(LoadFailure{"NoKey", [] {}, {}},
                      LoadFailure{"KeyWithoutValue",
                                  [] { emulated::machine().registry[kServerKey] = std::nullopt; },
                                  {HandleKind::registryKey}},
                      // A real path, but no NUL within the 260 bytes: reading on would run
                      // past the buffer.
                      LoadFailure{"ValueFillsBufferWithoutNul",
                                  [] { registerRaw(paddedProbePath(260)); },
                                  {HandleKind::registryKey}},
                      LoadFailure{"ValueLongerThanBuffer",
                                  [] { registerServer(paddedProbePath(300)); },
                                  {HandleKind::registryKey}},
                      LoadFailure{"ModuleMissing",
                                  [] { registerServer("/nonexistent/lcd_manager.so"); },
                                  {HandleKind::registryKey}},
                      LoadFailure{"NoGetInterface",
                                  [] { registerServer(LCD_NO_ENTRY_MODULE_PATH); },
                                  {HandleKind::module, HandleKind::registryKey}},
                      LoadFailure{"GetInterfaceOffersNoTable",
                                  [] {
                                    registerServer(LCD_PROBE_MODULE_PATH);
                                    // The module loads and exports GetInterface, but the call
                                    // returns null, so this case fails one step later than
                                    // NoGetInterface.
                                    probeState().tableOffered = false;
                                  },
                                  {HandleKind::module, HandleKind::registryKey}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LcdClientTest, GetInterfaceWithoutTableIsAskedWithOneAndTheModuleIsFreed) {
  registerServer(LCD_PROBE_MODULE_PATH);
  probeState().tableOffered = false;

  EXPECT_EQ(kxLcdInit(), kLcdServerUnavailable);
  EXPECT_EQ(probeState().getInterfaceArguments, std::vector<std::uint32_t>{1});
  // One load and one free show that the module was really tried. Equal counts alone would also
  // hold if it had not been loaded at all.
  EXPECT_EQ(modulesLoaded(), 1u);
  EXPECT_EQ(modulesFreed(), 1u);
}

class NullSlotTest : public LcdClientTest, public ::testing::WithParamInterface<int> {};

// An empty entry in a slot we call would crash at its first call: such a
// table counts as no table.
TEST_P(NullSlotTest, TableWithAnEmptyCalledSlotIsRefusedAndTheModuleFreed) {
  // The parameter is the number of the empty slot and also the index of the module built that way.
  registerServer(kNullSlotModulePaths[GetParam()]);

  EXPECT_EQ(kxLcdInit(), kLcdServerUnavailable);
  EXPECT_EQ(lcdClientState.initialised, 0u);
  EXPECT_EQ(lcdClientState.operations, nullptr);
  EXPECT_EQ(modulesLoaded(), 1u);
  EXPECT_EQ(modulesFreed(), 1u);
  EXPECT_EQ(releasedKinds(), (std::vector{HandleKind::module, HandleKind::registryKey}));
  lcd_abi::LcdConnectRecord record{};
  EXPECT_EQ(kxLcdConnect(&record), kLcdNotInitialised);
}

// Slot 2 is left out because the client does not call it; the next test expects a table without it
// to load.
INSTANTIATE_TEST_SUITE_P(CalledSlots, NullSlotTest, ::testing::Values(0, 1, 3, 4, 5, 6, 7, 8, 9));

TEST_F(LcdClientTest, EmptySlot2IsAcceptedBecauseItIsNeverCalled) {
  registerServer(kNullSlotModulePaths[2]);

  EXPECT_EQ(kxLcdInit(), 0u);
  EXPECT_EQ(lcdClientState.initialised, 1u);
  EXPECT_EQ(modulesFreed(), 0u);
  EXPECT_EQ(kxLcdDeInit(), 0u);
}

TEST_F(LcdClientTest, ValueOfExactlyTheBufferSizeWithItsNulLoads) {
  // Fills the 260-byte buffer exactly. ValueFillsBufferWithoutNul also stores 260 bytes but is
  // refused, so the two differ in whether the last byte is the NUL, not in size.
  registerServer(paddedProbePath(259));  // 259 characters and the NUL

  EXPECT_EQ(kxLcdInit(), 0u);
  EXPECT_EQ(std::strlen(lcdClientState.serverPath), 259u);
}

// The server path at the buffer's bound: a path of `length` characters,
// stored with or without its NUL.
struct PathBound {
  const char* name;
  std::size_t length;
  bool withNul;
  bool loads;  // else 1722
};

void PrintTo(const PathBound& bound, std::ostream* out) { *out << bound.name; }

class PathBoundTest : public LcdClientTest, public ::testing::WithParamInterface<PathBound> {};

TEST_P(PathBoundTest, LoadsExactlyThePathsThatFitTheBuffer) {
  const PathBound& bound = GetParam();
  const std::string path = paddedProbePath(bound.length);
  registerRaw(bound.withNul ? path + '\0' : path);
  // What an earlier, longer path left in the buffer must not extend this one.
  std::memset(lcdClientState.serverPath, 'x', sizeof lcdClientState.serverPath);

  if (!bound.loads) {
    EXPECT_EQ(kxLcdInit(), kLcdServerUnavailable);
    EXPECT_EQ(modulesLoaded(), 0u);
    return;
  }
  EXPECT_EQ(kxLcdInit(), 0u);
  EXPECT_EQ(std::string(lcdClientState.serverPath), path);
  EXPECT_EQ(modulesLoaded(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Cases, PathBoundTest,
                         ::testing::Values(PathBound{"Path259WithNul", 259, true, true},
                                           PathBound{"Path259WithoutNul", 259, false, true},
                                           PathBound{"Path260WithNul", 260, true, false},
                                           PathBound{"Path260WithoutNul", 260, false, false},
                                           PathBound{"Path261WithNul", 261, true, false},
                                           PathBound{"Path261WithoutNul", 261, false, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// The key written out here, not taken from the header the program and every
// stand-in share: a manager registered under it is found, and the registry is
// asked for it with options 0 and read rights only.
TEST_F(LcdClientTest, FindsAManagerRegisteredUnderTheKeyWrittenOut) {
  constexpr const char* kKeyWrittenOut =
      "SOFTWARE\\Classes\\CLSID\\{FE750200-B72E-11d9-829B-0050DA1A72D3}\\ServerBinary";
  emulated::machine().setRegistryString(kKeyWrittenOut, LCD_PROBE_MODULE_PATH);

  EXPECT_EQ(kxLcdInit(), 0u);
  ASSERT_FALSE(emulated::machine().registryCalls.empty());
  const emulated::RegistryCall& open = emulated::machine().registryCalls.front();
  EXPECT_EQ(open.op, emulated::RegistryCall::Op::open);
  EXPECT_EQ(open.subKey, kKeyWrittenOut);
  EXPECT_EQ(open.options, 0u);
  EXPECT_EQ(open.access, 0x20019u) << "KEY_READ";
}

TEST_F(LcdClientTest, ShorterValueWithoutNulEndsWhereTheValueEnds) {
  // What an earlier, longer path left in the buffer must not extend this one.
  std::memset(lcdClientState.serverPath, 'x', sizeof lcdClientState.serverPath);
  // With the buffer full of 'x' and no NUL in the value, the path ends correctly only if init
  // writes a terminator at the value's length. Otherwise the string would run on into the old
  // bytes.
  registerRaw(LCD_PROBE_MODULE_PATH);

  EXPECT_EQ(kxLcdInit(), 0u);
  EXPECT_STREQ(lcdClientState.serverPath, LCD_PROBE_MODULE_PATH);
}

// The seven forwarding operations, each with arguments no other case uses.
struct Forwarding {
  const char* name;
  // Deferred, so that the same operation can be run before init, while initialised and after
  // de-init.
  std::function<std::uint32_t()> call;
  // Compared whole, with the pointer by address: handing the manager a copy of a record would fail
  // even if its contents were equal.
  probe::Call expected;
};

// These live at namespace scope because the table below is built once and keeps their addresses
// for all tests; locals of one test would be gone by the next.
lcd_abi::LcdConnectRecord connectRecord{};
lcd_abi::LcdOpenRecord openRecord{};
lcd_abi::LcdDeviceInfo deviceInfo{};
lcd_abi::LcdFrameRecord frameRecord{};
std::uint32_t buttonWord = 0;

const std::vector<Forwarding>& forwardingOperations() {
  // Negative numbers and a word with its top bit set would expose a lost sign or a cut-off value.
  // kxLcdUpdateBitmap appears twice, with different words, so a fixed word passed by the client
  // could not satisfy both.
  static const std::vector<Forwarding> operations = {
      {"kxLcdConnect",
       [] { return kxLcdConnect(&connectRecord); },
       {.slot = 3, .pointer = &connectRecord}},
      {"kxLcdDisconnect", [] { return kxLcdDisconnect(-5); }, {.slot = 4, .first = -5}},
      {"kxLcdEnumerate",
       [] { return kxLcdEnumerate(7, -2, &deviceInfo); },
       {.slot = 5, .first = 7, .second = -2, .pointer = &deviceInfo}},
      {"kxLcdOpen", [] { return kxLcdOpen(&openRecord); }, {.slot = 6, .pointer = &openRecord}},
      {"kxLcdClose", [] { return kxLcdClose(0x7FFFFFFF); }, {.slot = 7, .first = 0x7FFFFFFF}},
      {"kxLcdReadSoftButtons",
       [] { return kxLcdReadSoftButtons(-1, &buttonWord); },
       {.slot = 8, .first = -1, .pointer = &buttonWord}},
      {"kxLcdUpdateBitmap",
       [] { return kxLcdUpdateBitmap(3, &frameRecord, 0x80000080); },
       {.slot = 9, .first = 3, .pointer = &frameRecord, .word = 0x80000080}},
      {"kxLcdUpdateBitmap",
       [] { return kxLcdUpdateBitmap(-9, &frameRecord, 0x12345678); },
       {.slot = 9, .first = -9, .pointer = &frameRecord, .word = 0x12345678}},
  };
  return operations;
}

TEST_F(LcdClientTest, OperationsForwardArgumentsAndResultsUnchanged) {
  registerServer(LCD_PROBE_MODULE_PATH);
  for (int slot = 0; slot < 10; ++slot) {
    // Each slot answers with its own number, so a result names the slot it came from: slot 6 gives
    // 0xC0DE0006. All of them are nonzero, which also shows that the client passes failures
    // through as they are.
    probeState().results[slot] = 0xC0DE0000u + slot;
  }
  ASSERT_EQ(kxLcdInit(), 0xC0DE0000u);
  connectRecord = {"name", 1, 1, 0, 0, -1};
  // Taken after the record is filled and before any call, for the byte comparison after the loop.
  const lcd_abi::LcdConnectRecord before = connectRecord;

  for (const Forwarding& op : forwardingOperations()) {
    SCOPED_TRACE(op.name);
    // Cleared for each operation, so the comparison also fails if one operation makes two calls.
    calls().clear();
    EXPECT_EQ(op.call(), 0xC0DE0000u + op.expected.slot);
    EXPECT_EQ(calls(), std::vector<probe::Call>{op.expected});
  }
  // The client looks into no record.
  EXPECT_EQ(std::memcmp(&before, &connectRecord, sizeof before), 0);

  calls().clear();
  EXPECT_EQ(kxLcdDeInit(), 0xC0DE0001u);
  EXPECT_EQ(calls(), std::vector<probe::Call>{{.slot = 1}});
}

TEST_F(LcdClientTest, Slot2IsNeverCalled) {
  registerServer(LCD_PROBE_MODULE_PATH);
  kxLcdInit();
  for (const Forwarding& op : forwardingOperations()) {
    op.call();
  }
  kxLcdDeInit();
  // The second de-init finds nothing loaded, and the init after it loads the server anew, so the
  // check on slot 2 covers those paths too.
  kxLcdDeInit();
  kxLcdInit();

  // Without this, an empty list would let the loop below pass without checking anything.
  ASSERT_FALSE(calls().empty());
  for (const probe::Call& call : calls()) {
    EXPECT_NE(call.slot, 2);
  }
}

TEST_F(LcdClientTest, ForwardingOperationsReturn1062BeforeInitAndAfterDeInit) {
  // A working server is registered throughout, so a refusal can only come from the client not
  // being initialised.
  registerServer(LCD_PROBE_MODULE_PATH);
  auto expectAllRefused = [this](const char* when) {
    for (const Forwarding& op : forwardingOperations()) {
      SCOPED_TRACE(std::string(op.name) + " " + when);
      EXPECT_EQ(op.call(), kLcdNotInitialised);
    }
    EXPECT_TRUE(calls().empty());
  };

  expectAllRefused("before init");
  ASSERT_EQ(kxLcdInit(), 0u);
  ASSERT_EQ(kxLcdDeInit(), 0u);
  // Drops the slot 0 and slot 1 calls made by the init and de-init just above, which would
  // otherwise fail the check for an empty list.
  calls().clear();
  expectAllRefused("after de-init");
}

TEST_F(LcdClientTest, FailingSlot0StillLeavesTheClientInitialised) {
  registerServer(LCD_PROBE_MODULE_PATH);
  // Slot 0's result is only passed on. Loading has already succeeded by then, so the client counts
  // as initialised and needs a de-init before it can be initialised again.
  probeState().results[0] = 21;

  EXPECT_EQ(kxLcdInit(), 21u);
  EXPECT_EQ(lcdClientState.initialised, 1u);
  EXPECT_EQ(kxLcdInit(), kLcdAlreadyInitialised);
  // Slot 7 has the default result 0, while a refusal would give 1062.
  EXPECT_EQ(kxLcdClose(4), 0u);  // forwarded, not refused

  calls().clear();
  EXPECT_EQ(kxLcdDeInit(), 0u);
  EXPECT_EQ(calls(), std::vector<probe::Call>{{.slot = 1}});
  EXPECT_EQ(lcdClientState.initialised, 0u);
  EXPECT_EQ(modulesFreed(), 1u);

  // A later init loads the server again and calls slot 0 again.
  calls().clear();
  EXPECT_EQ(kxLcdInit(), 21u);
  EXPECT_EQ(calls(), std::vector<probe::Call>{{.slot = 0}});
  // Counts loads since the start of the test: the first init and the one after de-init.
  EXPECT_EQ(modulesLoaded(), 2u);
}

TEST_F(LcdClientTest, DeInitReturnsSlot1ResultAndUnloadsWhateverItIs) {
  registerServer(LCD_PROBE_MODULE_PATH);
  // A failure from slot 1 reaches the caller but does not stop the clean-up: the module is freed
  // and the state cleared all the same.
  probeState().results[1] = 1167;
  ASSERT_EQ(kxLcdInit(), 0u);

  EXPECT_EQ(kxLcdDeInit(), 1167u);
  EXPECT_EQ(lcdClientState.initialised, 0u);
  EXPECT_EQ(lcdClientState.serverModule, platform::kNoHandle);
  EXPECT_EQ(lcdClientState.operations, nullptr);
  EXPECT_EQ(modulesFreed(), 1u);
  EXPECT_EQ(kxLcdClose(1), kLcdNotInitialised);
}

TEST_F(LcdClientTest, DeInitWithoutInitReturns0AndCallsNothing) {
  // A usable server is registered, so the zero counts below show that de-init does not load one
  // just to shut it down.
  registerServer(LCD_PROBE_MODULE_PATH);

  EXPECT_EQ(kxLcdDeInit(), 0u);
  EXPECT_TRUE(calls().empty());
  EXPECT_EQ(modulesLoaded(), 0u);
  EXPECT_EQ(emulated::machine().opened(HandleKind::registryKey), 0u);
}

}  // namespace
