// The LCD manager emulator, reached the way the applet reaches it: through
// the client, on the emulated machine in virtual time.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "lcdclient/lcd_client.h"
#include "platform/emulated/machine.h"
#include "standins/lcd_manager/emulator_control.h"
#include "tests/support/lcd_emulator_fixture.h"

namespace {

using lcd_abi::Slot;

// The files_buttons_pacing_and_a_refused_connect case spells this text out again in the log line
// it expects, so a change here must be made there too.
constexpr const char* kDisplayName = "EZR CPU and System Information LCD Display";

// A record that connects on an initialised manager: the braces zero the words not set here, which
// gives the 1,1,0,0 seen in the call log, and the bad-call cases below spoil one field at a time.
// The connection starts at -1, a number the manager does not hand out in these tests, so a refused
// connect can be shown to have left it alone.
lcd_abi::LcdConnectRecord connectRecord() {
  lcd_abi::LcdConnectRecord record{};
  record.displayName = kDisplayName;
  record.word1 = 1;
  record.word2 = 1;
  record.connection = -1;
  return record;
}

// A record that opens the display on a live connection. The braces leave the remaining words zero,
// and a non-zero word2 alone is enough for a refusal with 87. The device starts at -1 so that a
// refused open can be seen to have written nothing.
lcd_abi::LcdOpenRecord openRecord(std::int32_t connection) {
  lcd_abi::LcdOpenRecord record{};
  record.connection = connection;
  record.device = -1;
  return record;
}

// Builds an accepted frame, format 1, whose pixels step by 7 and wrap at 256: with seed 3 they run
// 3, 10, 17, and pixel 37 is 3 + 259 = 262, stored as 6. Frames of different seeds differ in every
// pixel, and a display row of 160 pixels shifts the pattern by 1120 mod 256 = 96, so a row out of
// place shows in a comparison.
lcd_abi::LcdFrameRecord frameOf(std::uint8_t seed) {
  lcd_abi::LcdFrameRecord frame{};
  frame.format = 1;
  for (std::size_t i = 0; i < lcd_abi::kFrameBytes; ++i) {
    frame.pixels[i] = static_cast<std::uint8_t>(seed + i * 7);
  }
  return frame;
}

// The manager's table as the module hands it out, for calls the client
// cannot make (slot 2, calls before the manager's own init).
const lcd_abi::LcdOperationTable* table() {
  // The symbol is looked up once and the module is not closed again, so the pointer stays valid
  // for the whole run. Opening a library that is already loaded yields the same instance, which is
  // why calls made through this table show up in what lcd() reports.
  static auto getInterface = reinterpret_cast<lcd_abi::GetInterfaceFn>(
      dlsym(dlopen(lcd_emulator_test::lcdEmulatorPath(), RTLD_NOW), lcd_abi::kGetInterfaceName));
  // The table is asked for on each call; only the entry point is cached.
  return getInterface(1);
}

// Moves the virtual clock forward to an absolute time. The difference is unsigned, so the target
// must not lie before the present: asking for 999 at 1000 would wrap to an enormous step. Callers
// therefore visit their times in ascending order.
void advanceTo(std::uint64_t ms) { emulated::machine().advance(ms - emulated::machine().nowMs()); }

// Most tests start from openDisplay(), which leaves its records in the members so that a test can
// go on using the connection number, or overwrite them when it reconnects.
class LcdEmulator : public lcd_emulator_test::LcdEmulatorTest {
 protected:
  void TearDown() override {
    // Ends the manager's session before the base fixture is torn down. The result is ignored
    // because several tests have already ended the session or did not leave one running, and a
    // second deInit is simply refused.
    kxLcdDeInit();
    LcdEmulatorTest::TearDown();
  }

  // Opens the display as the applet does; returns the device.
  std::int32_t openDisplay() {
    // The checks in this helper are EXPECT and not ASSERT because GoogleTest's fatal assertions
    // can only stand in a function that returns void. After a failure the sequence therefore
    // carries on, and the device returned may still be -1.
    EXPECT_EQ(kxLcdInit(), 0u);
    connect = connectRecord();
    EXPECT_EQ(kxLcdConnect(&connect), 0u);
    EXPECT_EQ(kxLcdEnumerate(connect.connection, 0, &info), 0u);
    open = openRecord(connect.connection);
    EXPECT_EQ(kxLcdOpen(&open), 0u);
    return open.device;
  }

  std::vector<std::string> callNames() {
    std::vector<std::string> names;
    for (const auto& call : lcd().calls()) {
      names.push_back(call.name);
    }
    return names;
  }

  lcd_abi::LcdConnectRecord connect{};
  lcd_abi::LcdOpenRecord open{};
  lcd_abi::LcdDeviceInfo info{};
};

TEST_F(LcdEmulator, GetInterfaceOffersTheTableForVersion1Only) {
  // Looked up here and not through table(), so that a missing symbol is reported by the ASSERT
  // before the pointer is called, and so that versions other than 1 can be asked for.
  auto getInterface = reinterpret_cast<lcd_abi::GetInterfaceFn>(
      dlsym(dlopen(lcd_emulator_test::lcdEmulatorPath(), RTLD_NOW), lcd_abi::kGetInterfaceName));
  ASSERT_NE(getInterface, nullptr);
  EXPECT_NE(getInterface(1), nullptr);
  EXPECT_EQ(getInterface(0), nullptr);
  EXPECT_EQ(getInterface(2), nullptr);
}

TEST_F(LcdEmulator, AWholeSessionRunsOnTheManagersState) {
  std::int32_t device = openDisplay();
  EXPECT_TRUE(lcd().initialised());
  // On a freshly installed emulator the first connection is 100 and the first device is 1. Other
  // tests and the expected log lines rest on these starting numbers.
  EXPECT_EQ(connect.connection, 100);
  EXPECT_EQ(device, 1);
  EXPECT_EQ(lcd().liveConnections(), std::vector<std::int32_t>{100});
  EXPECT_EQ(lcd().openDevices(), std::vector<std::int32_t>{1});
  // The device information is raw bytes whose first four hold width and height as two 16-bit
  // numbers. Copying them out avoids reading the byte array through a pointer of another type.
  std::uint16_t size[2];
  std::memcpy(size, info.bytes, sizeof size);
  EXPECT_EQ(size[0], 160);
  EXPECT_EQ(size[1], 43);

  // Starts with bits set so that a read which reported success without writing the word would fail
  // the next check. With no script given the word is 0.
  std::uint32_t word = 0xFFFF;
  EXPECT_EQ(kxLcdReadSoftButtons(device, &word), 0u);
  EXPECT_EQ(word, 0u);
  auto frame = frameOf(3);
  EXPECT_EQ(kxLcdUpdateBitmap(device, &frame, lcd_abi::kUpdateWord), 0u);
  EXPECT_EQ(kxLcdClose(device), 0u);
  EXPECT_TRUE(lcd().openDevices().empty());
  EXPECT_EQ(kxLcdDisconnect(connect.connection), 0u);
  EXPECT_TRUE(lcd().liveConnections().empty());
  EXPECT_EQ(kxLcdDeInit(), 0u);
  EXPECT_FALSE(lcd().initialised());

  EXPECT_EQ(callNames(),
            (std::vector<std::string>{"kxLcdInit", "kxLcdConnect", "kxLcdEnumerate", "kxLcdOpen",
                                      "kxLcdReadSoftButtons", "kxLcdUpdateBitmap", "kxLcdClose",
                                      "kxLcdDisconnect", "kxLcdDeInit"}));
  // The log is indexed in call order, as listed just above. A successful connect or open is logged
  // with the number it handed out, 100 and 1, while the enumerate entry holds the index asked for,
  // which is 0 and not a device number.
  auto calls = lcd().calls();
  EXPECT_EQ(calls[1].displayName, kDisplayName);
  EXPECT_EQ(calls[1].words, (std::array<std::uint32_t, 4>{1, 1, 0, 0}));
  EXPECT_EQ(calls[1].connection, 100);
  EXPECT_EQ(calls[2].connection, 100);
  EXPECT_EQ(calls[2].device, 0);
  EXPECT_EQ(calls[3].device, 1);
  EXPECT_EQ(calls[5].updateWord, lcd_abi::kUpdateWord);
  EXPECT_EQ(calls[5].format, 1u);
  EXPECT_EQ(calls[7].connection, 100);
  for (const auto& call : calls) {
    EXPECT_EQ(call.result, 0u) << call.name;
    EXPECT_EQ(call.name, lcd_abi::slotName(call.op));
  }
}

// The second session gets 102 and 3, so both kinds of number have moved on by two: connections
// stay even and devices odd. The old device 1 is refused even though a display is open again, and
// only 3 takes the frame.
TEST_F(LcdEmulator, NumbersAreNeverReusedAfterADisconnect) {
  openDisplay();
  kxLcdDisconnect(connect.connection);
  auto again = connectRecord();
  ASSERT_EQ(kxLcdConnect(&again), 0u);
  auto reopen = openRecord(again.connection);
  ASSERT_EQ(kxLcdOpen(&reopen), 0u);

  EXPECT_EQ(again.connection, 102);
  EXPECT_EQ(reopen.device, 3);
  auto frame = frameOf(0);
  EXPECT_EQ(kxLcdUpdateBitmap(1, &frame, lcd_abi::kUpdateWord),
            lcd_emulator::kErrorDeviceNotConnected);
  EXPECT_EQ(kxLcdUpdateBitmap(3, &frame, lcd_abi::kUpdateWord), 0u);
}

// However often the display is reopened, no device ever gets a number that a
// connection had, nor the reverse: a handle carried in the other's place is
// always refused.
TEST_F(LcdEmulator, ConnectionsAndDevicesNeverShareANumber) {
  std::set<std::int32_t> connections;
  std::set<std::int32_t> devices;
  std::int32_t device = openDisplay();
  // The round count matters: stepping by two from 1, the devices pass 100 after about fifty rounds
  // and reach 599 in the last recorded one, well inside the range the connections have used by
  // then. A handful of rounds would not make the two ranges overlap.
  for (int round = 0; round < 300; ++round) {
    // Each pair is recorded before it is given up, so the sets hold exactly 300 numbers when none
    // repeats. The pair opened in the last round is in neither set and is still live for the calls
    // after the loop.
    connections.insert(connect.connection);
    devices.insert(device);
    // The device is not closed first. Disconnecting takes it along, so the next open does not meet
    // a display that is still in use.
    ASSERT_EQ(kxLcdDisconnect(connect.connection), 0u);
    connect = connectRecord();
    ASSERT_EQ(kxLcdConnect(&connect), 0u);
    open = openRecord(connect.connection);
    ASSERT_EQ(kxLcdOpen(&open), 0u);
    device = open.device;
  }
  EXPECT_EQ(connections.size(), 300u) << "a connection number came back";
  EXPECT_EQ(devices.size(), 300u) << "a device number came back";
  for (std::int32_t n : devices) EXPECT_EQ(connections.count(n), 0u) << n;
  auto frame = frameOf(0);
  std::uint32_t word = 0;
  EXPECT_EQ(kxLcdUpdateBitmap(connect.connection, &frame, lcd_abi::kUpdateWord), 1167u);
  EXPECT_EQ(kxLcdReadSoftButtons(connect.connection, &word), 1167u);
  EXPECT_EQ(kxLcdClose(connect.connection), 1167u);
  EXPECT_EQ(kxLcdDisconnect(device), 1167u);
  // The refusals above, including a disconnect given the device's number, have not disturbed the
  // open display: the right handle still works.
  EXPECT_EQ(kxLcdUpdateBitmap(device, &frame, lcd_abi::kUpdateWord), 0u);
}

TEST_F(LcdEmulator, SlotsBeforeTheManagersInitAnswer1062) {
  auto record = connectRecord();
  auto frame = frameOf(0);
  // Goes through the table because the manager itself has to be called before its init. The
  // connection still being -1 afterwards shows that the refusal wrote nothing to the record.
  EXPECT_EQ(table()->connect(&record), lcd_emulator::kErrorServiceNotActive);
  EXPECT_EQ(record.connection, -1);
  EXPECT_EQ(table()->updateBitmap(1, &frame, lcd_abi::kUpdateWord),
            lcd_emulator::kErrorServiceNotActive);
  EXPECT_EQ(table()->deInit(), lcd_emulator::kErrorServiceNotActive);
  // The refused deInit above has not changed the state, so this first init succeeds. Only the
  // second one meets a manager that is already running, and the final deInit returns to the
  // starting state.
  EXPECT_EQ(table()->init(), 0u);
  EXPECT_EQ(table()->init(), lcd_emulator::kErrorAlreadyInitialized);
  EXPECT_EQ(table()->deInit(), 0u);
}

TEST_F(LcdEmulator, Slot2DoesNothingButIsRecorded) {
  openDisplay();
  EXPECT_EQ(table()->slot2(), 0u);
  EXPECT_EQ(lcd().calls().back().op, Slot::slot2);
  EXPECT_EQ(lcd().calls().back().name, "slot2");
  EXPECT_EQ(lcd().openDevices().size(), 1u);
}

// Calls that break the records' contract, each on an open display. None of
// them changes the manager's state or takes a frame.
struct BadCall {
  // Becomes part of the test's name, so it may hold only letters, digits and underscores and must
  // be unique within the table.
  const char* name;
  std::uint32_t expected;
  // Gets the live handles of a display that openDisplay() has just opened and returns the
  // manager's code. The call under test must be the last one the function makes, because the test
  // then compares the newest log entry with the expected code, and it must leave that one
  // connection and one device in place.
  std::function<std::uint32_t(std::int32_t connection, std::int32_t device)> call;
};

const std::vector<BadCall> kBadCalls = {
    {"ConnectNullRecord", 87, [](auto, auto) { return kxLcdConnect(nullptr); }},
    {"ConnectNullName", 87,
     [](auto, auto) {
       auto record = connectRecord();
       record.displayName = nullptr;
       std::uint32_t code = kxLcdConnect(&record);
       EXPECT_EQ(record.connection, -1);
       return code;
     }},
    {"ConnectWrongFirstWord", 87,
     [](auto, auto) {
       // One field of an otherwise good record is changed, so the refusal can only come from that
       // field. The same pattern is used by the other cases that spoil a record or a frame.
       auto record = connectRecord();
       record.word1 = 0;
       std::uint32_t code = kxLcdConnect(&record);
       EXPECT_EQ(record.connection, -1);
       return code;
     }},
    {"ConnectWrongLastWord", 87,
     [](auto, auto) {
       auto record = connectRecord();
       record.word4 = 1;
       return kxLcdConnect(&record);
     }},
    {"EnumerateDeadConnection", 1167,
     [](auto connection, auto) {
       lcd_abi::LcdDeviceInfo info{};
       // Adding 10 gives a number that has not been handed out: the only live connection is 100
       // here, so 110 is unknown. The cases that use device + 10 ask for 11 in the same way.
       return kxLcdEnumerate(connection + 10, 0, &info);
     }},
    {"EnumerateSecondDevice", 259,
     [](auto connection, auto) {
       // Only index 0 exists. Index 1 on a live connection gets its own code, 259, which tells the
       // end of the list apart from a dead connection's 1167.
       lcd_abi::LcdDeviceInfo info{};
       return kxLcdEnumerate(connection, 1, &info);
     }},
    {"EnumerateNullInfo", 87,
     [](auto connection, auto) { return kxLcdEnumerate(connection, 0, nullptr); }},
    {"OpenDeadConnection", 1167,
     [](auto connection, auto) {
       auto record = openRecord(connection + 10);
       // A value other than the usual -1, so that a refused open which reset the field to -1 would
       // be noticed as well.
       record.device = 1234;
       std::uint32_t code = kxLcdOpen(&record);
       EXPECT_EQ(record.device, 1234);  // left untouched
       return code;
     }},
    {"OpenNonZeroWord", 87,
     [](auto connection, auto) {
       auto record = openRecord(connection);
       record.word2 = 5;
       return kxLcdOpen(&record);
     }},
    {"OpenTwice", 170,
     [](auto connection, auto) {
       // openDisplay() has already opened the display on this connection, so this is the second
       // open although the function makes only one. The record is a good one, and the refusal is
       // about the device being in use.
       auto record = openRecord(connection);
       std::uint32_t code = kxLcdOpen(&record);
       EXPECT_EQ(record.device, -1);
       return code;
     }},
    {"OpenNullRecord", 87, [](auto, auto) { return kxLcdOpen(nullptr); }},
    {"CloseUnknownDevice", 1167, [](auto, auto device) { return kxLcdClose(device + 10); }},
    {"DisconnectUnknown", 1167,
     [](auto connection, auto) { return kxLcdDisconnect(connection + 10); }},
    {"ReadUnknownDevice", 1167,
     [](auto, auto device) {
       // An arbitrary starting word that must survive the refused read, so a caller that ignores
       // the code does not see a made-up button state.
       std::uint32_t word = 77;
       std::uint32_t code = kxLcdReadSoftButtons(device + 10, &word);
       EXPECT_EQ(word, 77u);
       return code;
     }},
    {"ReadNullWord", 87, [](auto, auto device) { return kxLcdReadSoftButtons(device, nullptr); }},
    {"UpdateFormatNot1", 87,
     [](auto, auto device) {
       auto frame = frameOf(0);
       frame.format = 0;
       return kxLcdUpdateBitmap(device, &frame, lcd_abi::kUpdateWord);
     }},
    {"UpdateNullFrame", 87,
     [](auto, auto device) { return kxLcdUpdateBitmap(device, nullptr, lcd_abi::kUpdateWord); }},
    {"UpdateUnknownDevice", 1167,
     [](auto, auto device) {
       auto frame = frameOf(0);
       return kxLcdUpdateBitmap(device + 10, &frame, lcd_abi::kUpdateWord);
     }},
    // A connection where the device belongs, and the reverse.
    {"EnumerateOnTheDevice", 1167,
     [](auto, auto device) {
       // The device number, 1, stands where a connection is expected. This is refused just like a
       // number nobody holds, because the two kinds are numbered apart.
       lcd_abi::LcdDeviceInfo info{};
       return kxLcdEnumerate(device, 0, &info);
     }},
    {"OpenOnTheDevice", 1167,
     [](auto, auto device) {
       auto record = openRecord(device);
       return kxLcdOpen(&record);
     }},
    {"DisconnectTheDevice", 1167, [](auto, auto device) { return kxLcdDisconnect(device); }},
    {"CloseTheConnection", 1167, [](auto connection, auto) { return kxLcdClose(connection); }},
    {"ReadTheConnection", 1167,
     [](auto connection, auto) {
       std::uint32_t word = 77;
       return kxLcdReadSoftButtons(connection, &word);
     }},
    {"UpdateTheConnection", 1167,
     [](auto connection, auto) {
       auto frame = frameOf(0);
       return kxLcdUpdateBitmap(connection, &frame, lcd_abi::kUpdateWord);
     }},
    {"UpdateNoDevice", 1167,
     [](auto, auto) {
       auto frame = frameOf(0);
       // The value openRecord() puts in the device field before an open. A caller that carries on
       // after a failed open would send exactly this.
       return kxLcdUpdateBitmap(-1, &frame, lcd_abi::kUpdateWord);
     }},
};

// GoogleTest finds this overload through the type's namespace and uses it in failure messages.
// Without it the parameter would be printed as raw bytes.
void PrintTo(const BadCall& call, std::ostream* out) { *out << call.name; }

class LcdEmulatorBadCall : public LcdEmulator, public ::testing::WithParamInterface<BadCall> {};

// Runs each row of kBadCalls on a freshly opened display. The refusal has to appear both as the
// return value and in the call log, and the lists of live handles and the frame count must be what
// they were before the call.
TEST_P(LcdEmulatorBadCall, IsRefusedWithoutEffect) {
  std::int32_t device = openDisplay();

  EXPECT_EQ(GetParam().call(connect.connection, device), GetParam().expected);
  EXPECT_EQ(lcd().calls().back().result, GetParam().expected);
  EXPECT_EQ(lcd().liveConnections(), std::vector<std::int32_t>{connect.connection});
  EXPECT_EQ(lcd().openDevices(), std::vector<std::int32_t>{device});
  EXPECT_EQ(lcd().frameCount(), 0u);
}

// The name function replaces the default numbering, so a failing row is reported by its name and
// can be picked out with a filter.
INSTANTIATE_TEST_SUITE_P(Records, LcdEmulatorBadCall, ::testing::ValuesIn(kBadCalls),
                         [](const auto& info) { return std::string(info.param.name); });

// A handle that was handed out and then given back names nothing any more.
struct ClosedHandleCall {
  const char* name;
  // Both flags may be set, and the device is then closed before the connection is dropped. The
  // other order would fail the ASSERT on the close, since a disconnect already takes the device
  // away.
  bool closeDevice;     // kxLcdClose(device) first
  bool dropConnection;  // then kxLcdDisconnect(connection)
  std::function<std::uint32_t(std::int32_t connection, std::int32_t device)> call;
};

void PrintTo(const ClosedHandleCall& call, std::ostream* out) { *out << call.name; }

class LcdEmulatorClosedHandle : public LcdEmulator,
                                public ::testing::WithParamInterface<ClosedHandleCall> {};

// Opens a display, gives back what the row asks for, then uses the old number. Every row expects
// the same code, so a handle that was once valid is treated like one that never existed.
TEST_P(LcdEmulatorClosedHandle, IsRefusedAsUnknown) {
  const ClosedHandleCall& c = GetParam();
  std::int32_t device = openDisplay();
  if (c.closeDevice) {
    ASSERT_EQ(kxLcdClose(device), 0u);
  }
  if (c.dropConnection) {
    ASSERT_EQ(kxLcdDisconnect(connect.connection), 0u);
  }
  const std::size_t framesBefore = lcd().frameCount();

  EXPECT_EQ(c.call(connect.connection, device), lcd_emulator::kErrorDeviceNotConnected);
  EXPECT_EQ(lcd().calls().back().result, lcd_emulator::kErrorDeviceNotConnected);
  EXPECT_EQ(lcd().frameCount(), framesBefore);
}

// The frame itself is acceptable, so a refusal can only be due to the device number.
std::uint32_t updateOn(std::int32_t device) {
  auto frame = frameOf(0);
  return kxLcdUpdateBitmap(device, &frame, lcd_abi::kUpdateWord);
}

std::uint32_t readOn(std::int32_t device) {
  std::uint32_t word = 0;
  return kxLcdReadSoftButtons(device, &word);
}

// In the rows that set only dropConnection, nobody closes the device explicitly. In
// DisconnectTwice the first disconnect is the one made by the test body, so the row's own call is
// the second.
INSTANTIATE_TEST_SUITE_P(
    Handles, LcdEmulatorClosedHandle,
    ::testing::Values(ClosedHandleCall{"CloseAClosedDevice", true, false,
                                       [](auto, auto device) { return kxLcdClose(device); }},
                      ClosedHandleCall{"UpdateAClosedDevice", true, false,
                                       [](auto, auto device) { return updateOn(device); }},
                      ClosedHandleCall{"ReadAClosedDevice", true, false,
                                       [](auto, auto device) { return readOn(device); }},
                      // Disconnecting takes the connection's device with it.
                      ClosedHandleCall{"UpdateADeviceOfADisconnectedConnection", false, true,
                                       [](auto, auto device) { return updateOn(device); }},
                      ClosedHandleCall{"ReadADeviceOfADisconnectedConnection", false, true,
                                       [](auto, auto device) { return readOn(device); }},
                      ClosedHandleCall{"CloseADeviceOfADisconnectedConnection", false, true,
                                       [](auto, auto device) { return kxLcdClose(device); }},
                      ClosedHandleCall{
                          "DisconnectTwice", true, true,
                          [](auto connection, auto) { return kxLcdDisconnect(connection); }},
                      ClosedHandleCall{"EnumerateADisconnectedConnection", true, true,
                                       [](auto connection, auto) {
                                         lcd_abi::LcdDeviceInfo info{};
                                         return kxLcdEnumerate(connection, 0, &info);
                                       }},
                      ClosedHandleCall{"OpenOnADisconnectedConnection", true, true,
                                       [](auto connection, auto) {
                                         auto record = openRecord(connection);
                                         std::uint32_t code = kxLcdOpen(&record);
                                         EXPECT_EQ(record.device, -1);
                                         return code;
                                       }}),
    [](const auto& info) { return std::string(info.param.name); });

// With the default refresh of 50 ms, the first frame lands at start. The second is sent at start +
// 10, sleeps 40 and lands at start + 50. The third comes 70 ms later, at start + 120, and has
// nothing left to wait for.
TEST_F(LcdEmulator, SynchronousUpdatesArePacedToTheRefreshInVirtualTime) {
  std::int32_t device = openDisplay();
  auto frame = frameOf(1);
  std::uint64_t start = emulated::machine().nowMs();

  ASSERT_EQ(kxLcdUpdateBitmap(device, &frame, lcd_abi::kUpdateWord), 0u);
  EXPECT_EQ(emulated::machine().nowMs(), start);  // the first frame waits for nothing
  emulated::machine().advance(10);
  ASSERT_EQ(kxLcdUpdateBitmap(device, &frame, lcd_abi::kUpdateWord), 0u);

  EXPECT_EQ(emulated::machine().nowMs(), start + 50);
  EXPECT_EQ(lcd().calls().back().sleptMs, 40u);
  auto frames = lcd().frames();
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[1].timeMs - frames[0].timeMs, 50u);
  // The manager's wait is not a pause of the applet.
  EXPECT_TRUE(emulated::machine().pauses.empty());

  // Later than one refresh: no wait.
  emulated::machine().advance(70);
  ASSERT_EQ(kxLcdUpdateBitmap(device, &frame, lcd_abi::kUpdateWord), 0u);
  EXPECT_EQ(lcd().calls().back().sleptMs, 0u);
  // Without the synchronous bit: no wait either.
  ASSERT_EQ(kxLcdUpdateBitmap(device, &frame, 0x00000080), 0u);
  // The word just sent is kUpdateWord, which the log prints as 0x80000080, without its top bit. It
  // follows the previous frame at the same instant, so a synchronous update would have slept the
  // full 50 ms, and the clock below would not still read start + 120.
  EXPECT_EQ(lcd().calls().back().sleptMs, 0u);
  EXPECT_EQ(emulated::machine().nowMs(), start + 120);
}

TEST_F(LcdEmulator, RefreshIntervalIsConfigurable) {
  std::int32_t device = openDisplay();
  auto frame = frameOf(1);
  struct Case {
    std::uint32_t refreshMs, gapMs, expectedWait;
  };
  // The wait is what remains of the interval after the gap: 100 - 30 = 70 and 20 - 19 = 1, while a
  // gap of 25 exceeds an interval of 20 and gives 0. An interval of 0 switches the pacing off even
  // for two frames at the same instant.
  for (Case c : {Case{0, 0, 0}, Case{100, 30, 70}, Case{20, 25, 0}, Case{20, 19, 1}}) {
    SCOPED_TRACE(c.refreshMs);
    lcd().setRefreshMs(c.refreshMs);
    ASSERT_EQ(kxLcdUpdateBitmap(device, &frame, lcd_abi::kUpdateWord), 0u);
    emulated::machine().advance(c.gapMs);
    ASSERT_EQ(kxLcdUpdateBitmap(device, &frame, lcd_abi::kUpdateWord), 0u);
    EXPECT_EQ(lcd().calls().back().sleptMs, c.expectedWait);
    // Puts the next case's first update far beyond any interval in the table, so it is not itself
    // held up by the frame before it.
    emulated::machine().advance(1000);
  }
}

TEST_F(LcdEmulator, PacingCanBeRoutedThroughThePlatformPause) {
  // Installs the emulator again, this time with its waits going through the platform's pause,
  // where the machine records them. It must come before the display is opened, since installing
  // resets the manager. Fifteen of the 50 ms have passed at the second update, so the recorded
  // pause is 35.
  lcd_emulator_test::installLcdEmulator(lcd_emulator_test::PacingWait::asPause);
  std::int32_t device = openDisplay();
  auto frame = frameOf(1);
  kxLcdUpdateBitmap(device, &frame, lcd_abi::kUpdateWord);
  emulated::machine().advance(15);
  kxLcdUpdateBitmap(device, &frame, lcd_abi::kUpdateWord);

  EXPECT_EQ(emulated::machine().pauses, std::vector<std::uint32_t>{35});
}

TEST_F(LcdEmulator, ButtonScriptFollowsTheHostClock) {
  std::int32_t device = openDisplay();
  // Each step gives a word and the time from which it holds, until the next step takes over.
  // Before the first step the word is 0.
  lcd().setButtonScript({{8, 1000}, {0, 1100}, {4, 2000}});
  struct Read {
    std::uint64_t atMs;
    std::uint32_t word;
  };
  // Reads on both sides of each change: 999 still gives 0 and 1000 already gives 8, so a step's
  // time belongs to the step. At 2500 the last step still holds, because a script has no end.
  const Read reads[] = {{0, 0}, {999, 0}, {1000, 8}, {1099, 8}, {1100, 0}, {2500, 4}};
  for (Read read : reads) {
    SCOPED_TRACE(read.atMs);
    advanceTo(read.atMs);
    std::uint32_t word = 0xFFFFFFFF;
    EXPECT_EQ(kxLcdReadSoftButtons(device, &word), 0u);
    EXPECT_EQ(word, read.word);
  }
  EXPECT_EQ(lcd().buttonReads(), std::size(reads));

  // A live source takes over from the script, until it is removed.
  lcd().setButtonSource([] { return 12u; });
  std::uint32_t word = 0;
  kxLcdReadSoftButtons(device, &word);
  EXPECT_EQ(word, 12u);
  // Removing the live source brings the script back at the present time. The clock still stands at
  // 2500, so the word is 4 again and the script has not restarted.
  lcd().setButtonSource(nullptr);
  kxLcdReadSoftButtons(device, &word);
  EXPECT_EQ(word, 4u);
  EXPECT_EQ(lcd().calls().back().buttonWord, 4u);
}

TEST_F(LcdEmulator, RefusedConnectsFailUntilTheCountIsUsedUp) {
  ASSERT_EQ(kxLcdInit(), 0u);
  lcd().refuseConnects(2);
  for (std::uint32_t expected : {1225u, 1225u, 0u}) {
    auto record = connectRecord();
    EXPECT_EQ(kxLcdConnect(&record), expected);
    // The connect that finally succeeds still gets 100, so refused attempts use up no connection
    // numbers, and each refused record keeps its -1.
    EXPECT_EQ(record.connection, expected == 0 ? 100 : -1);
  }
}

TEST_F(LcdEmulator, FailUpdateCountsFromNow) {
  std::int32_t device = openDisplay();
  auto frame = frameOf(2);
  ASSERT_EQ(kxLcdUpdateBitmap(device, &frame, lcd_abi::kUpdateWord), 0u);
  // The positions count updates made after this call, so the one already accepted does not matter.
  // The next four updates then give 0, 1167, 31 and 0: the second fails with the default code and
  // the third with the code given here. Together with the earlier frame that makes three accepted.
  lcd().failUpdate(2);
  lcd().failUpdate(3, 31);

  EXPECT_EQ(kxLcdUpdateBitmap(device, &frame, lcd_abi::kUpdateWord), 0u);
  EXPECT_EQ(kxLcdUpdateBitmap(device, &frame, lcd_abi::kUpdateWord), 1167u);
  EXPECT_EQ(kxLcdUpdateBitmap(device, &frame, lcd_abi::kUpdateWord), 31u);
  EXPECT_EQ(kxLcdUpdateBitmap(device, &frame, lcd_abi::kUpdateWord), 0u);
  EXPECT_EQ(lcd().frameCount(), 3u);
  // A failed update is no frame and takes no device away.
  EXPECT_EQ(lcd().openDevices(), std::vector<std::int32_t>{device});
}

TEST_F(LcdEmulator, DroppedConnectionFailsUpdatesUntilReconnected) {
  std::int32_t device = openDisplay();
  auto frame = frameOf(2);
  // The connection vanishes on the manager's side without any call by the client, which still
  // holds both old numbers. From here on each of them is refused, however often it is tried.
  lcd().dropConnection();

  EXPECT_TRUE(lcd().liveConnections().empty());
  EXPECT_EQ(kxLcdUpdateBitmap(device, &frame, lcd_abi::kUpdateWord), 1167u);
  EXPECT_EQ(kxLcdUpdateBitmap(device, &frame, lcd_abi::kUpdateWord), 1167u);
  std::uint32_t word = 9;
  EXPECT_EQ(kxLcdReadSoftButtons(device, &word), 1167u);

  // The applet's reconnection: disconnect (fails, ignored), connect, open.
  EXPECT_EQ(kxLcdDisconnect(connect.connection), 1167u);
  auto record = connectRecord();
  ASSERT_EQ(kxLcdConnect(&record), 0u);
  // A new connection alone does not revive the old device number. The display has to be opened
  // again, and frames must go to the number that open returns.
  EXPECT_EQ(kxLcdUpdateBitmap(device, &frame, lcd_abi::kUpdateWord), 1167u);  // not yet open
  auto reopen = openRecord(record.connection);
  ASSERT_EQ(kxLcdOpen(&reopen), 0u);
  EXPECT_EQ(kxLcdUpdateBitmap(reopen.device, &frame, lcd_abi::kUpdateWord), 0u);
  EXPECT_EQ(lcd().frameCount(), 1u);
}

// Every slot, called the way it would succeed on an open display.
std::uint32_t callSlot(Slot op, std::int32_t connection, std::int32_t device) {
  // Records for all the slots are prepared here although each call uses at most one of them. They
  // are gone when the function returns, so a test that needs to look at a record afterwards has to
  // make the call itself.
  auto record = connectRecord();
  auto openRec = openRecord(connection);
  auto frame = frameOf(0);
  lcd_abi::LcdDeviceInfo info{};
  std::uint32_t word = 0;
  switch (op) {
    case Slot::init:
      return table()->init();
    case Slot::deInit:
      return table()->deInit();
    case Slot::slot2:
      return table()->slot2();
    case Slot::connect:
      return table()->connect(&record);
    case Slot::disconnect:
      return table()->disconnect(connection);
    case Slot::enumerate:
      return table()->enumerate(connection, 0, &info);
    case Slot::open:
      table()->close(device);  // so that the open itself would succeed
      return table()->open(&openRec);
    case Slot::close:
      return table()->close(device);
    case Slot::readSoftButtons:
      return table()->readSoftButtons(device, &word);
    case Slot::updateBitmap:
      return table()->updateBitmap(device, &frame, lcd_abi::kUpdateWord);
  }
  return 0;
}

TEST_F(LcdEmulator, FailNextCallFailsOneCallOfThatSlotWithoutEffect) {
  for (std::uint32_t slot = 0; slot < 10; ++slot) {
    auto op = static_cast<Slot>(slot);
    SCOPED_TRACE(lcd_abi::slotName(op));
    // A fresh emulator for each slot, so that the handles, the log and the frame count start over
    // and one round's failure cannot leak into the next.
    lcd_emulator_test::installLcdEmulator();
    std::int32_t device = openDisplay();
    // Opening needs a display that is not in use, so the device is closed before the snapshots are
    // taken. The follow-up through callSlot closes it once more, which is refused and ignored.
    if (op == Slot::open) {
      kxLcdClose(device);
    }
    auto connections = lcd().liveConnections();
    auto devices = lcd().openDevices();

    // The code is arbitrary and must come back unchanged. A code the manager gives by itself could
    // hide a call that failed for another reason.
    lcd().failNextCall(op, 0x4242);
    if (op == Slot::open) {
      // The record's device is left as it was.
      auto record = openRecord(connect.connection);
      EXPECT_EQ(table()->open(&record), 0x4242u);
      EXPECT_EQ(record.device, -1);
    } else {
      EXPECT_EQ(callSlot(op, connect.connection, device), 0x4242u);
    }
    EXPECT_EQ(lcd().calls().back().result, 0x4242u);
    // This also covers the deInit slot: a deInit that was made to fail must leave the manager
    // running, with its connection and device.
    EXPECT_TRUE(lcd().initialised());
    EXPECT_EQ(lcd().liveConnections(), connections);
    EXPECT_EQ(lcd().openDevices(), devices);
    EXPECT_EQ(lcd().frameCount(), 0u);

    // Only the one call: the next one works.
    EXPECT_EQ(callSlot(op, connect.connection, device), op == Slot::init ? 1247u : 0u);
    kxLcdDeInit();
  }
}

TEST_F(LcdEmulator, AcceptedFramesAreKeptInOrderWithTheirTimes) {
  std::int32_t device = openDisplay();
  std::vector<std::uint64_t> observed;
  lcd().setFrameObserver([&](const lcd_emulator::FrameCapture& f) { observed.push_back(f.index); });
  // A frame with the wrong format follows each good one. The refused frames must not take an
  // index, reach the observer or show up in the history, so the accepted ones are still numbered
  // 1, 2, 3.
  auto bad = frameOf(9);
  bad.format = 2;
  for (std::uint8_t seed : {10, 20, 30}) {
    auto frame = frameOf(seed);
    ASSERT_EQ(kxLcdUpdateBitmap(device, &frame, lcd_abi::kUpdateWord), 0u);
    kxLcdUpdateBitmap(device, &bad, lcd_abi::kUpdateWord);
    // A gap longer than the default 50 ms refresh, so no update has to wait and the frames land at
    // exactly 0, 100 and 200.
    emulated::machine().advance(100);
  }

  auto frames = lcd().frames();
  ASSERT_EQ(frames.size(), 3u);
  for (std::size_t i = 0; i < frames.size(); ++i) {
    auto sent = frameOf(static_cast<std::uint8_t>(10 * (i + 1)));
    EXPECT_EQ(frames[i].index, i + 1);
    EXPECT_EQ(frames[i].timeMs, 100 * i);
    EXPECT_EQ(frames[i].device, device);
    EXPECT_EQ(frames[i].updateWord, lcd_abi::kUpdateWord);
    EXPECT_EQ(std::memcmp(frames[i].pixels.data(), sent.pixels, lcd_abi::kFrameBytes), 0);
  }
  EXPECT_EQ(observed, (std::vector<std::uint64_t>{1, 2, 3}));
  ASSERT_TRUE(lcd().lastFrame().has_value());
  EXPECT_EQ(lcd().lastFrame()->pixels, frames[2].pixels);

  // A bounded history keeps the newest; the count goes on.
  lcd().keepFrames(2);
  EXPECT_EQ(lcd().frames().front().index, 2u);
  EXPECT_EQ(lcd().frameCount(), 3u);

  // Every call is in the log with the host clock's time.
  auto calls = lcd().calls();
  // Four calls come from openDisplay() and two from each of the three rounds. Entry 4 is the first
  // good frame, 5 the first refused one, and 9 the last refused one, made at 200 ms. Unlike the
  // frame history, the log keeps refused calls too.
  ASSERT_EQ(calls.size(), 4u + 6u);
  EXPECT_EQ(calls[4].timeMs, 0u);
  EXPECT_EQ(calls[5].result, 87u);
  EXPECT_EQ(calls[5].format, 2u);
  EXPECT_EQ(calls[9].timeMs, 200u);
}

TEST_F(LcdEmulator, TheFrameObserverRunsOutsideTheEmulatorsLock) {
  // Under the lock, another thread's call would wait until the observer returns.
  std::int32_t device = openDisplay();
  std::vector<std::future_status> answered;
  std::future<std::size_t> other;  // outlives the observer: its end must not wait
  lcd().setFrameObserver([&](const lcd_emulator::FrameCapture&) {
    // The future returned by std::async waits for its thread when it is destroyed. Were it local
    // to the observer, a lock held around the observer would block that wait for good instead of
    // letting the test fail.
    other = std::async(std::launch::async, [this] { return lcd().frameCount(); });
    // Five seconds of real time, not of the emulated clock. If the other thread were blocked, this
    // would record a timeout, and the comparison below would report it.
    answered.push_back(other.wait_for(std::chrono::seconds(5)));
  });
  auto frame = frameOf(1);
  ASSERT_EQ(kxLcdUpdateBitmap(device, &frame, lcd_abi::kUpdateWord), 0u);
  EXPECT_EQ(answered, (std::vector<std::future_status>{std::future_status::ready}));
  lcd().setFrameObserver(nullptr);
}

TEST_F(LcdEmulator, ResetForgetsEverything) {
  std::int32_t device = openDisplay();
  auto frame = frameOf(1);
  kxLcdUpdateBitmap(device, &frame, lcd_abi::kUpdateWord);
  // These three settings are meant to be caught if they survive: a leftover failure would break
  // the next init, leftover refusals the next connect, and an interval of 0 would make the last
  // sleep 0 instead of 45.
  lcd().refuseConnects(3);
  lcd().failNextCall(Slot::init, 5);
  lcd().setRefreshMs(0);
  kxLcdDeInit();

  lcd_emulator_test::installLcdEmulator();
  EXPECT_FALSE(lcd().initialised());
  EXPECT_EQ(lcd().callCount(), 0u);
  EXPECT_EQ(lcd().frameCount(), 0u);
  EXPECT_FALSE(lcd().lastFrame().has_value());
  device = openDisplay();  // neither refused nor failed
  EXPECT_EQ(connect.connection, 100);
  kxLcdUpdateBitmap(device, &frame, lcd_abi::kUpdateWord);
  emulated::machine().advance(5);
  kxLcdUpdateBitmap(device, &frame, lcd_abi::kUpdateWord);
  EXPECT_EQ(lcd().calls().back().sleptMs, 45u);  // the default 50 ms again
}

TEST_F(LcdEmulator, ExitAfterFramesEndsTheProcessAfterTheNthFrame) {
  std::int32_t device = openDisplay();
  auto frame = frameOf(4);
  // Sent before the count is set, so the process must end on the second frame after that call,
  // which is the third overall.
  kxLcdUpdateBitmap(device, &frame, lcd_abi::kUpdateWord);  // before: not counted

  // The block runs in a child process, so the exit does not end the test run. Leaving with code 0
  // after only "one" proves that the second frame ended it. Had it gone on, it would have printed
  // "two" and left with code 3, failing both the code and the pattern.
  EXPECT_EXIT(
      {
        lcd().exitAfterFrames(2);
        kxLcdUpdateBitmap(device, &frame, lcd_abi::kUpdateWord);
        std::fprintf(stderr, "one\n");
        kxLcdUpdateBitmap(device, &frame, lcd_abi::kUpdateWord);
        std::fprintf(stderr, "two\n");
        std::_Exit(3);
      },
      ::testing::ExitedWithCode(0), "^one\n$");
}

// ---- Configuration: one table of settings, given by a host's control call
// and by the environment variables a module loaded on its own reads at
// GetInterface.

enum class Way { control, environment };

// Writes a script as word@from steps joined by commas: {{8, 1000}, {0, 1100}} becomes
// "8@1000,0@1100". An empty script gives an empty text.
std::string scriptText(const lcd_emulator::ButtonScript& script) {
  std::string text;
  for (const lcd_emulator::ButtonStep& step : script)
    text += (text.empty() ? "" : ",") + std::to_string(step.word) + "@" + std::to_string(step.from);
  return text;
}

// The variables of each setting, as the module's users write them.
std::vector<std::pair<const char*, std::string>> variablesOf(const lcd_emulator::Settings& s) {
  std::vector<std::pair<const char*, std::string>> variables;
  // Adds a variable only for a setting that was given. The test is for presence and not for the
  // value, so a number set to 0 still yields a variable, with the text "0". allSettings() depends
  // on this.
  auto add = [&variables](const char* name, const auto& value, auto text) {
    if (value) variables.emplace_back(name, text(*value));
  };
  auto same = [](const std::string& text) { return text; };
  auto number = [](auto n) { return std::to_string(n); };
  add("EZR_LCD_EMU_LOG", s.logPath, same);
  add("EZR_LCD_EMU_FRAMES", s.framesDir, same);
  add("EZR_LCD_EMU_FRAME_TIMES", s.frameTimesPath, same);
  add("EZR_LCD_EMU_EXIT_AFTER_FRAMES", s.exitAfterFrames, number);
  add("EZR_LCD_EMU_BUTTONS", s.buttons, scriptText);
  add("EZR_LCD_EMU_BUTTON_READS", s.buttonReads, scriptText);
  add("EZR_LCD_EMU_WALK", s.walk, same);
  add("EZR_LCD_EMU_PRESSES", s.pressFile, same);
  add("EZR_LCD_EMU_REFRESH_MS", s.refreshMs, number);
  add("EZR_LCD_EMU_REFUSE_CONNECTS", s.refuseConnects, number);
  return variables;
}

// Declared ahead because the two types need each other: a case's check takes the fixture, and the
// fixture is parameterised by the case.
class LcdEmulatorConfiguration;

struct ConfigCase {
  const char* name;
  // A function and not a ready value, because the paths in the settings depend on the directory
  // that SetUp makes for each test.
  std::function<lcd_emulator::Settings(const std::filesystem::path& dir)> settings;
  // After the settings are given: before the manager's first call.
  std::function<void(LcdEmulatorConfiguration&)> check;
};

void PrintTo(const ConfigCase& c, std::ostream* out) { *out << c.name; }
void PrintTo(Way way, std::ostream* out) {
  *out << (way == Way::control ? "control" : "environment");
}

class LcdEmulatorConfiguration : public LcdEmulator,
                                 public ::testing::WithParamInterface<std::tuple<ConfigCase, Way>> {
 public:
  void SetUp() override {
    LcdEmulator::SetUp();
    // A parameterised test's name holds a '/'.
    std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    // Left in, the slash would make the name a nested path. With the process number in front, runs
    // that happen side by side do not share a directory.
    std::replace(name.begin(), name.end(), '/', '_');
    dir = std::filesystem::temp_directory_path() /
          ("lcd_emu_config_" + std::to_string(getpid()) + "_" + name);
    // Clears what an earlier run with the same process number may have left, since old log or
    // press files would upset the exact contents the cases compare.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
  }
  void TearDown() override {
    // The environment belongs to the whole process, so a variable left set would be read by the
    // next test's module. Going through allSettings() clears every name variablesOf() knows,
    // whichever case ran, and clearing one that was not set does no harm.
    for (const auto& [name, value] : variablesOf(allSettings())) unsetenv(name);
    LcdEmulator::TearDown();
    std::filesystem::remove_all(dir);
  }

  // Gives the case's settings its way; the environment's are read at the
  // next GetInterface, which the client's init makes.
  void give() {
    // Both ways start from the same settings value, so a case's check cannot tell which was used
    // and must hold for either.
    const lcd_emulator::Settings settings = std::get<0>(GetParam()).settings(dir);
    if (std::get<1>(GetParam()) == Way::control) {
      lcd().configure(settings);
    } else {
      for (const auto& [name, value] : variablesOf(settings)) setenv(name, value.c_str(), 1);
    }
  }

  // Reads in binary, so line ends and image bytes arrive unchanged. A file that cannot be opened
  // gives an empty text, which then fails the caller's comparison.
  static std::string contents(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  // A newline at the very end adds no empty entry, so a file with one finished line per call gives
  // exactly as many entries as there were calls.
  static std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> result;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) result.push_back(line);
    return result;
  }

  using LcdEmulator::lcd;
  using LcdEmulator::openDisplay;
  std::filesystem::path dir;

 private:
  // Every setting given, so that no variable outlives its case.
  static lcd_emulator::Settings allSettings() {
    // The values do not matter here, only that each one is present, since the result is used for
    // its variable names. A setting added to variablesOf() must be added here as well, or its
    // variable would outlive its case.
    lcd_emulator::Settings s;
    s.logPath = s.framesDir = s.frameTimesPath = s.walk = s.pressFile = "x";
    s.exitAfterFrames = 0;
    s.buttons = s.buttonReads = lcd_emulator::ButtonScript{};
    s.refreshMs = s.refuseConnects = 0;
    return s;
  }
};

using lcd_emulator::ButtonScript;
using lcd_emulator::Settings;

// Each case pairs its settings with a check that runs after give(). The check must bring up the
// manager through kxLcdInit or openDisplay() before anything else, because the environment's
// settings only take effect with that init.
std::vector<ConfigCase> configCases() {
  return {
      {"files_buttons_pacing_and_a_refused_connect",
       [](const std::filesystem::path& dir) {
         Settings s;
         s.logPath = (dir / "calls.log").string();
         s.framesDir = (dir / "frames").string();
         s.frameTimesPath = (dir / "times.tsv").string();
         s.buttons = ButtonScript{{8, 1000}, {0, 1100}};
         s.refreshMs = 20;
         s.refuseConnects = 1;
         return s;
       },
       [](LcdEmulatorConfiguration& t) {
         ASSERT_EQ(kxLcdInit(), 0u);
         auto record = connectRecord();
         // The single refusal is used up here. The record is unchanged by it, so the same one can
         // be sent again in the next line.
         EXPECT_EQ(kxLcdConnect(&record), 1225u);
         ASSERT_EQ(kxLcdConnect(&record), 0u);
         auto openRec = openRecord(record.connection);
         ASSERT_EQ(kxLcdOpen(&openRec), 0u);
         auto first = frameOf(5);
         auto second = frameOf(6);
         ASSERT_EQ(kxLcdUpdateBitmap(openRec.device, &first, lcd_abi::kUpdateWord), 0u);
         emulated::machine().advance(5);
         ASSERT_EQ(kxLcdUpdateBitmap(openRec.device, &second, lcd_abi::kUpdateWord), 0u);
         // The interval is 20 ms and 5 have passed, so the wait is 15 and the second frame lands
         // at 20. The log line and both time files below repeat these numbers.
         EXPECT_EQ(t.lcd().calls().back().sleptMs, 15u);
         advanceTo(1050);
         std::uint32_t word = 0;
         kxLcdReadSoftButtons(openRec.device, &word);
         EXPECT_EQ(word, 8u);

         // One line per call: time, name, arguments, result.
         const std::vector<std::string> log = t.lines(t.contents(t.dir / "calls.log"));
         // The manager is still running at this point, so each line has to be in the file as soon
         // as its call is over, not only at the end of the session.
         ASSERT_EQ(log.size(), t.lcd().callCount());
         EXPECT_EQ(log[0], "0\tkxLcdInit\t-\t0");
         EXPECT_EQ(log[1],
                   "0\tkxLcdConnect\tdisplayName=\"EZR CPU and System Information LCD Display\" "
                   "words=1,1,0,0 connection=-1\t1225");
         // The update was sent at 5 ms but is logged at 20, so the time in the log is taken after
         // the wait.
         EXPECT_EQ(log[5],
                   "20\tkxLcdUpdateBitmap\tdevice=1 format=1 updateWord=0x80000080 slept=15\t0");
         EXPECT_EQ(log[6], "1050\tkxLcdReadSoftButtons\tdevice=1 word=0x00000008\t0");

         // Each frame as a binary PGM, and the index of their times.
         EXPECT_EQ(t.contents(t.dir / "frames" / "frames.tsv"),
                   "1\t0\t000001.pgm\n2\t20\t000002.pgm\n");
         // The header's numbers are width, height and the largest grey value. The pixel bytes
         // follow directly, one each, so the file is exactly the header plus kFrameBytes long.
         std::string header = "P5\n160 43\n255\n";
         std::string image = t.contents(t.dir / "frames" / "000002.pgm");
         ASSERT_EQ(image.size(), header.size() + lcd_abi::kFrameBytes);
         EXPECT_EQ(image.substr(0, header.size()), header);
         EXPECT_EQ(std::memcmp(image.data() + header.size(), second.pixels, lcd_abi::kFrameBytes),
                   0);
         // The frames' times alone: index, time, wall clock.
         const std::vector<std::string> times = t.lines(t.contents(t.dir / "times.tsv"));
         ASSERT_EQ(times.size(), 2u);
         // Only the start of each line is compared, because the wall clock in the third column
         // differs from run to run. Searching backwards from position 0 can match only at the very
         // beginning.
         EXPECT_EQ(times[0].rfind("1\t0\t", 0), 0u) << times[0];
         EXPECT_EQ(times[1].rfind("2\t20\t", 0), 0u) << times[1];
       }},
      {"a_read_script_counts_reads_not_time",
       [](const std::filesystem::path&) {
         Settings s;
         // Here a step's second number is the read it starts with, counting from 1. Reads 1 to 6
         // therefore give 0, 8, 0, 0, 4, 4. The time script would answer 8 on every read, so the
         // zeros show that it is not consulted.
         s.buttonReads = ButtonScript{{8, 2}, {0, 3}, {4, 5}};
         s.buttons = ButtonScript{{8, 0}};  // the read script wins
         return s;
       },
       [](LcdEmulatorConfiguration& t) {
         const std::int32_t device = t.openDisplay();
         std::vector<std::uint32_t> words;
         for (int read = 1; read <= 6; ++read) {
           // A second passes before every read, which would take a script based on time past all
           // its steps by the first read.
           advanceTo(1000u * static_cast<std::uint64_t>(read));
           std::uint32_t word = 99;
           ASSERT_EQ(kxLcdReadSoftButtons(device, &word), 0u);
           words.push_back(word);
         }
         EXPECT_EQ(words, (std::vector<std::uint32_t>{0, 8, 0, 0, 4, 4}));
       }},
      // A walk by its name: its reads, then the process ends after its frames.
      {"a_named_walk_gives_its_reads_and_ends_after_its_frames",
       [](const std::filesystem::path&) {
         Settings s;
         s.walk = "ring";
         return s;
       },
       [](LcdEmulatorConfiguration& t) {
         const auto walk = lcd_emulator::namedWalk("ring");
         ASSERT_TRUE(walk.has_value());
         // Reads two beyond the walk's last step, to check that its word goes on holding. A wrong
         // word is printed to stderr, which breaks the expected pattern, so a mismatch in the
         // child process still fails the test. The last of the walk's frames must end the process
         // before "after" is printed.
         EXPECT_EXIT(
             {
               std::int32_t device = t.openDisplay();
               for (std::uint64_t read = 1; read <= walk->reads.back().from + 2; ++read) {
                 std::uint32_t word = 99;
                 kxLcdReadSoftButtons(device, &word);
                 if (word != lcd_emulator::buttonWordAt(walk->reads, read)) {
                   std::fprintf(stderr, "read %llu: %u\n", static_cast<unsigned long long>(read),
                                word);
                 }
               }
               auto frame = frameOf(4);
               for (std::uint64_t n = 1; n < walk->frames; ++n) {
                 kxLcdUpdateBitmap(device, &frame, lcd_abi::kUpdateWord);
               }
               std::fprintf(stderr, "before the last\n");
               kxLcdUpdateBitmap(device, &frame, lcd_abi::kUpdateWord);
               std::fprintf(stderr, "after\n");
               std::_Exit(3);
             },
             ::testing::ExitedWithCode(0), "^before the last\n$");
       }},
      {"an_unknown_walk_presses_nothing",
       [](const std::filesystem::path&) {
         Settings s;
         // Would answer 8 from the first read on. The 0 in the check shows that a walk takes
         // precedence over the read script, even when its name is unknown.
         s.buttonReads = ButtonScript{{8, 1}};
         s.walk = "square";
         return s;
       },
       [](LcdEmulatorConfiguration& t) {
         const std::int32_t device = t.openDisplay();
         std::uint32_t word = 99;
         ASSERT_EQ(kxLcdReadSoftButtons(device, &word), 0u);
         EXPECT_EQ(word, 0u);
       }},
      // Presses written while the program runs, even half a line at a time:
      // each complete line is one read's word, once; between them the script speaks.
      {"the_press_file_gives_each_press_to_one_read",
       [](const std::filesystem::path& dir) {
         Settings s;
         s.pressFile = (dir / "presses").string();
         // The script's constant 2 marks the reads that found no press in the file, and no press
         // written below uses that word.
         s.buttons = ButtonScript{{2, 0}};
         return s;
       },
       [](LcdEmulatorConfiguration& t) {
         const std::int32_t device = t.openDisplay();
         auto read = [&] {
           std::uint32_t word = 99;
           EXPECT_EQ(kxLcdReadSoftButtons(device, &word), 0u);
           return word;
         };
         const std::string presses = (t.dir / "presses").string();
         auto append = [&](const char* text) {
           // The stream is a temporary and closes at the end of the statement, so the text is in
           // the file before the next read looks for it.
           std::ofstream(presses, std::ios::app | std::ios::binary) << text;
         };
         std::vector<std::uint32_t> words;
         words.push_back(read());  // no file yet
         append("8\n4\n");
         words.push_back(read());
         words.push_back(read());
         words.push_back(read());
         append("8");  // the rest of the line still coming
         words.push_back(read());
         append("\r\n");
         words.push_back(read());
         words.push_back(read());
         // In order: 2 with no file yet, 8 and 4 from the two complete lines, 2 once they are used
         // up, 2 while the second 8 has no line end, 8 when "\r\n" completes it, and 2 again. A
         // line ending in a carriage return and newline counts like a plain one.
         EXPECT_EQ(words, (std::vector<std::uint32_t>{2, 8, 4, 2, 2, 8, 2}));
       }},
      {"the_process_ends_after_its_frames",
       [](const std::filesystem::path&) {
         Settings s;
         s.exitAfterFrames = 1;
         return s;
       },
       [](LcdEmulatorConfiguration& t) {
         EXPECT_EXIT(
             {
               std::int32_t device = t.openDisplay();
               auto frame = frameOf(4);
               std::fprintf(stderr, "opened\n");
               kxLcdUpdateBitmap(device, &frame, lcd_abi::kUpdateWord);
               std::fprintf(stderr, "after\n");
               std::_Exit(3);
             },
             ::testing::ExitedWithCode(0), "^opened\n$");
       }},
  };
}

TEST_P(LcdEmulatorConfiguration, TakesEachSettingEitherWay) {
  // The settings must be in place before the check makes the manager's first call, since that is
  // when the environment is read.
  give();
  std::get<0>(GetParam()).check(*this);
}

// Crosses every case with both ways, so a setting that works through only one of them fails under
// a name that says which.
INSTANTIATE_TEST_SUITE_P(Cases, LcdEmulatorConfiguration,
                         ::testing::Combine(::testing::ValuesIn(configCases()),
                                            ::testing::Values(Way::control, Way::environment)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) +
                                  (std::get<1>(info.param) == Way::control ? "_by_control"
                                                                           : "_by_environment");
                         });

}  // namespace
