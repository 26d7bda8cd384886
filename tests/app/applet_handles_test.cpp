// Which connection or device each of the applet's calls carries: always the
// one the manager handed out last, through start-up, every screen, the
// reconnections and the shutdown after a refusal.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>

#include "tests/app/screens.h"
#include "tests/support/applet_runner.h"

using lcd_abi::Slot;

namespace {

struct HandleCase {
  const char* name;
  AppletScenario scenario;
  // Each must be among the calls, so that no case passes on calls it never made.
  std::set<Slot> made;
  bool everyScreen = false;  // frames of all three screens among them
};

void PrintTo(const HandleCase& c, std::ostream* out) { *out << c.name; }

// Short presses on the title screen's clock: title, processor, clocks, title.
AppletScenario walkingTheRing() {
  AppletScenario s;
  s.buttons = {{8, 250}, {0, 350}, {8, 2000}, {0, 2100}, {8, 2600}, {0, 2700}};
  s.untilMs = 3600;
  return s;
}

const std::set<Slot> kStartAndFrames = {Slot::init, Slot::connect,      Slot::enumerate,
                                        Slot::open, Slot::updateBitmap, Slot::readSoftButtons};
const std::set<Slot> kReconnection = {Slot::connect,      Slot::enumerate,       Slot::open,
                                      Slot::updateBitmap, Slot::readSoftButtons, Slot::disconnect};
const std::set<Slot> kShutdown = {Slot::init,  Slot::connect,    Slot::enumerate, Slot::open,
                                  Slot::close, Slot::disconnect, Slot::deInit};

std::vector<HandleCase> handleCases() {
  std::vector<HandleCase> cases;
  {
    AppletScenario s;
    s.untilFrames = 3;
    cases.push_back({"AtStart", s, kStartAndFrames});
  }
  cases.push_back({"OnEveryScreen", walkingTheRing(), kStartAndFrames, true});
  {
    AppletScenario s;
    s.untilFrames = 4;
    s.emulatorSetup = [](lcd_emulator::Control& c) { c.failUpdate(2, 31); };
    cases.push_back({"AfterAReconnection", s, kReconnection});
  }
  {
    // The manager loses the display: the reconnection's disconnect is refused.
    AppletScenario s;
    s.untilFrames = 4;
    s.onFrame = [](lcd_emulator::Control& c, const lcd_emulator::FrameCapture& f) {
      if (f.index == 2) c.dropConnection();
    };
    cases.push_back({"AfterALostConnection", s, kReconnection});
  }
  {
    AppletScenario s;
    s.untilFrames = 3;
    s.emulatorSetup = [](lcd_emulator::Control& c) { c.failUpdate(2, 31); };
    s.onFrame = [](lcd_emulator::Control& c, const lcd_emulator::FrameCapture& f) {
      if (f.index == 1) c.refuseConnects(3);
    };
    cases.push_back({"AfterRefusedConnects", s, kReconnection});
  }
  {
    // The open fails: the next update carries no device and reconnects again.
    AppletScenario s;
    s.untilFrames = 3;
    s.emulatorSetup = [](lcd_emulator::Control& c) { c.failUpdate(2, 31); };
    s.onFrame = [](lcd_emulator::Control& c, const lcd_emulator::FrameCapture& f) {
      if (f.index == 1) c.failNextCall(Slot::open, 31);
    };
    cases.push_back({"AfterAFailedOpenInAReconnection", s, kReconnection});
  }
  {
    AppletScenario s;
    s.untilFrames = 3;
    s.emulatorSetup = [](lcd_emulator::Control& c) { c.failUpdate(2, 31); };
    s.onFrame = [](lcd_emulator::Control& c, const lcd_emulator::FrameCapture& f) {
      if (f.index == 1) c.failNextCall(Slot::enumerate, 31);
    };
    cases.push_back({"AfterAFailedEnumerateInAReconnection", s, kReconnection});
  }
  {
    // Every screen's sends and reads after reconnections made on that screen.
    AppletScenario s = walkingTheRing();
    s.onFrame = [](lcd_emulator::Control& c, const lcd_emulator::FrameCapture& f) {
      if (f.index % 3 == 0) c.failUpdate(1, 31);
    };
    cases.push_back({"AfterReconnectionsOnEveryScreen", s, kReconnection, true});
  }
  for (const char* profile : {"tarvo-nodriver", "other-vendor"}) {
    AppletScenario s;
    s.profile = profile;
    cases.push_back({profile[0] == 't' ? "AtShutdownAfterTheDriverRefusal"
                                       : "AtShutdownAfterTheProcessorRefusal",
                     s, kShutdown});
  }
  return cases;
}

class AppletHandles : public ::testing::TestWithParam<HandleCase> {};

TEST_P(AppletHandles, EachCallCarriesTheHandleTheManagerGaveLast) {
  const HandleCase& c = GetParam();
  const AppletRecord run = runAppletScenario(c.scenario);
  ASSERT_FALSE(run.calls.empty());

  // What the applet's records hold, by the manager's answers: the
  // connection of the last accepted connect, the device the last open wrote
  // (-1 when it wrote none).
  std::int32_t connection = -1;
  std::int32_t device = -1;
  std::set<Slot> made;
  for (std::size_t i = 0; i < run.calls.size(); ++i) {
    const lcd_emulator::CallRecord& call = run.calls[i];
    SCOPED_TRACE("call " + std::to_string(i) + " " + call.name);
    made.insert(call.op);
    switch (call.op) {
      case Slot::connect:
        EXPECT_EQ(call.connectionIn, -1);
        if (call.result == 0) connection = call.connection;
        break;
      case Slot::disconnect:
        EXPECT_EQ(call.connection, connection);
        break;
      case Slot::enumerate:
        EXPECT_EQ(call.connection, connection);
        EXPECT_EQ(call.device, 0) << "the display's index, not a handle";
        break;
      case Slot::open:
        EXPECT_EQ(call.connection, connection);
        EXPECT_EQ(call.deviceIn, -1);
        device = call.result == 0 ? call.device : -1;
        break;
      case Slot::close:
      case Slot::readSoftButtons:
      case Slot::updateBitmap:
        EXPECT_EQ(call.device, device);
        break;
      case Slot::init:
      case Slot::deInit:
      case Slot::slot2:
        break;
    }
    // A handle the manager gave is never refused as unknown while it lives
    // (the failures made here answer 31): only the lost connection and the
    // missing device are.
    if (call.result == lcd_emulator::kErrorDeviceNotConnected) {
      EXPECT_TRUE(call.device == -1 || std::string(c.name) == "AfterALostConnection")
          << "the manager did not know handle " << call.connection << "/" << call.device;
    }
  }
  for (Slot op : c.made) EXPECT_EQ(made.count(op), 1u) << lcd_abi::slotName(op) << " never made";
  if (c.everyScreen) {
    std::set<ShownScreen> shown;
    for (const auto& f : run.frames) shown.insert(screenOf(toFrame(f)));
    EXPECT_EQ(shown, (std::set<ShownScreen>{ShownScreen::title, ShownScreen::processor,
                                            ShownScreen::clocks}));
  }
}

INSTANTIATE_TEST_SUITE_P(Runs, AppletHandles, ::testing::ValuesIn(handleCases()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
