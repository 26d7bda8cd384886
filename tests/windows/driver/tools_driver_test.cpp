// The driver client against the test EZRTools driver installed in this Wine
// prefix: the bytes the driver really received, the values decoded from its
// answers, and the handles the client holds.
// clang-format off
#include <windows.h>
#include <setupapi.h>
// clang-format on

#include "hw/tools_driver.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "contracts/driver_requests.h"
#include "standins/driver/driver_install.h"
#include "tests/contract/driver_client_requests.h"
#include "tests/windows/driver/driver_log.h"
#include "tests/windows/driver/process_handles.h"

namespace {

const GUID kToolsClass = {EZR_TOOLS_INTERFACE_CLASS_FIELDS};
// A setup class of the test's own for the device with the stale interface.
const GUID kStaleDeviceClass = {
    0x6D3F1E53, 0x8C0B, 0x4B7A, {0x9E, 0x21, 0x5A, 0x7C, 0x0D, 0x4E, 0x3B, 0x19}};

long handleCount() { return processHandleCount(); }

std::string logText() {
  std::string text = "driver log:";
  for (const std::string& line : readDriverLog()) text += "\n  " + line;
  return text;
}

class ToolsDriverUnderWine : public testing::Test {
 protected:
  void SetUp() override {
    // A live process always holds some handles: 0 would mean no count at all.
    ASSERT_GT(handleCount(), 0) << "the handle table cannot be read";
    // Every open of an earlier test has had its close; only then is the log
    // cleared (the driver appends, nothing is cleared while a device is open).
    ASSERT_TRUE(waitForSettledDriverLog(0)) << logText();
    ASSERT_EQ(clearDriverLog(), 0u);
    // The first enumeration loads what SetupAPI keeps for the process.
    { ToolsDriver warmUp; }
    // No open or close of an earlier test may land in this test's log.
    ASSERT_TRUE(waitForSettledDriverLog(1)) << logText();
    ASSERT_EQ(clearDriverLog(), 0u);
  }
};

// The interface class written out here, every field, not taken from the
// header the client and the test driver share: the class the system lists
// the driver under is this one, and its path ends in this text.
TEST_F(ToolsDriverUnderWine, TheDriverIsListedUnderTheClassWrittenOut) {
  const GUID writtenOut = {
      0x1232175B, 0x1C34, 0x41FD, {0xB1, 0x01, 0x34, 0x2D, 0x47, 0xB8, 0x28, 0xAC}};
  const HDEVINFO set =
      SetupDiGetClassDevsA(&writtenOut, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
  ASSERT_NE(set, INVALID_HANDLE_VALUE);
  SP_DEVICE_INTERFACE_DATA data{};
  data.cbSize = sizeof data;
  const bool listed = SetupDiEnumDeviceInterfaces(set, nullptr, &writtenOut, 0, &data) != FALSE;
  SetupDiDestroyDeviceInfoList(set);
  ASSERT_TRUE(listed) << "no present interface of the class written out";
  std::string path = toolsDevicePath();
  for (char& c : path) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const std::string ending = "#{1232175b-1c34-41fd-b101-342d47b828ac}";
  ASSERT_GE(path.size(), ending.size());
  EXPECT_EQ(path.substr(path.size() - ending.size()), ending);
  ToolsDriver driver;
  EXPECT_EQ(driver.isOpen, 1);
}

// The shared table of reads (tests/contract/driver_client_requests.h), on the
// registers this prefix's driver serves (test.profile).
TEST_F(ToolsDriverUnderWine, EachReadSendsTheRequestsBytesAndHandsBackTheAnswer) {
  ToolsDriver driver;
  ASSERT_EQ(driver.isOpen, 1);
  for (const driver_contract::ClientRead& read : driver_contract::clientReads()) {
    SCOPED_TRACE(read.name);
    const std::size_t mark = readDriverLog().size();
    EXPECT_EQ(driver_contract::readThrough(driver, read), read.value);

    const std::vector<LoggedRequest> requests = loggedRequests(mark);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].code, read.code);
    EXPECT_EQ(requests[0].inLength, read.length);
    EXPECT_EQ(requests[0].outLength, read.length);
    EXPECT_TRUE(requests[0].accepted);
    EXPECT_EQ(requests[0].bytes, read.sent);
  }
}

// The log can be turned off for runs that time the driver's clients; every other case
// here reads it, so it is on again before anything can fail.
TEST_F(ToolsDriverUnderWine, WithTheLogOffARequestIsAnsweredAndNotLogged) {
  ToolsDriver driver;
  ASSERT_EQ(driver.isOpen, 1);
  // The open reaches the log when the driver gets to it: it must be there before the log
  // goes off, or the close at the end would have no open to pair with.
  for (int i = 0; i < 200 && countLogEntries("open accepted") == 0; ++i) Sleep(100);
  ASSERT_EQ(countLogEntries("open accepted"), 1) << logText();
  const std::size_t mark = readDriverLog().size();
  ASSERT_EQ(setDriverLogging(false), 0u);
  const std::uint64_t unlogged = driver.readMsr(0xC001001E, 0, 0);
  const std::size_t loggedWhileOff = readDriverLog().size() - mark;
  ASSERT_EQ(setDriverLogging(true), 0u);
  EXPECT_EQ(unlogged, 0x62u);
  EXPECT_EQ(loggedWhileOff, 0u);

  EXPECT_EQ(driver.readMsr(0xC0010042, 0, 0), 0x8765432112345678ull);
  const std::vector<LoggedRequest> requests = loggedRequests(mark);
  ASSERT_EQ(requests.size(), 1u) << logText();
  ASSERT_GE(requests[0].bytes.size(), 4u);
  EXPECT_EQ(requests[0].bytes[0], 0x42u) << "the request after the log is on again";
}

TEST_F(ToolsDriverUnderWine, TwoObjectsHaveTheDeviceOpenAtTheSameTime) {
  const long before = handleCount();
  {
    ToolsDriver first;
    ToolsDriver second;
    ASSERT_EQ(first.isOpen, 1);
    ASSERT_EQ(second.isOpen, 1);
    EXPECT_NE(first.handle(), second.handle());
    EXPECT_EQ(handleCount(), before + 2);
    // Each one reads through its own handle while the other stays open.
    EXPECT_EQ(first.readMsr(0xC0010042, 0, 0), 0x8765432112345678ull);
    EXPECT_EQ(second.readPciConfig(0, 24, 2, 4, 0x94), 0xA1B2C3D4u);
    EXPECT_EQ(loggedRequests().size(), 2u);
  }
  EXPECT_EQ(handleCount(), before);
  EXPECT_TRUE(waitForSettledDriverLog(2)) << logText();
  EXPECT_EQ(countLogEntries("open accepted"), 2);
  EXPECT_EQ(countLogEntries("close"), 2);
}

TEST_F(ToolsDriverUnderWine, DestructionClosesTheHandle) {
  const long before = handleCount();
  auto driver = std::make_unique<ToolsDriver>();
  ASSERT_EQ(driver->isOpen, 1);
  EXPECT_EQ(handleCount(), before + 1);
  EXPECT_EQ(countLogEntries("close"), 0);
  const auto held = reinterpret_cast<HANDLE>(driver->handle());
  DWORD flags = 0;
  ASSERT_TRUE(GetHandleInformation(held, &flags));
  driver.reset();
  EXPECT_EQ(handleCount(), before);
  EXPECT_FALSE(GetHandleInformation(held, &flags));
  EXPECT_TRUE(waitForSettledDriverLog(1)) << logText();
  EXPECT_EQ(countLogEntries("open accepted"), 1);
  EXPECT_EQ(countLogEntries("close"), 1);
}

// Run only in a prefix where no driver is installed.
TEST(ToolsDriverAbsent, NoDeviceMeansNotOpenAndNothingHeld) {
  ASSERT_TRUE(toolsDevicePath().empty()) << "a tools interface is present here";
  { ToolsDriver warmUp; }
  const long before = handleCount();
  ASSERT_GT(before, 0);
  {
    ToolsDriver driver;
    EXPECT_EQ(driver.isOpen, 0);
    EXPECT_EQ(driver.handle(), platform::kNoHandle);
  }
  EXPECT_EQ(handleCount(), before);
}

// Present for SetupAPI, but nothing behind its path: an interface of the
// tools class registered on a root device that no driver serves (a driver
// that refuses the open is no substitute here: Wine hands out the handle
// before the driver has answered). Run only where no driver is installed.
class ToolsDriverUnopenable : public testing::Test {
 protected:
  void SetUp() override {
    devices = SetupDiCreateDeviceInfoList(&kStaleDeviceClass, nullptr);
    ASSERT_NE(devices, INVALID_HANDLE_VALUE);
    device.cbSize = sizeof device;
    ASSERT_TRUE(SetupDiCreateDeviceInfoA(devices, "ROOT\\EZRSTALE\\0000", &kStaleDeviceClass,
                                         nullptr, nullptr, 0, &device))
        << GetLastError();
    ASSERT_TRUE(SetupDiRegisterDeviceInfo(devices, &device, 0, nullptr, nullptr, nullptr));
    registered = true;
    SP_DEVICE_INTERFACE_DATA data{};
    data.cbSize = sizeof data;
    ASSERT_TRUE(SetupDiCreateDeviceInterfaceA(devices, &device, &kToolsClass, nullptr, 0, &data));
    ASSERT_EQ(setLinked(1), 1) << "the interface's registry key was not found";
  }
  void TearDown() override {
    if (registered) {
      setLinked(0);
      SetupDiRemoveDevice(devices, &device);
    }
    if (devices != INVALID_HANDLE_VALUE) SetupDiDestroyDeviceInfoList(devices);
  }

  // Marks the interface as enabled, the way the system does when a driver
  // turns it on; returns how many interface keys were marked.
  static int setLinked(DWORD linked) {
    const char* classKey =
        "SYSTEM\\CurrentControlSet\\Control\\DeviceClasses\\" EZR_TOOLS_INTERFACE_CLASS_TEXT;
    HKEY interfaces = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, classKey, 0, KEY_READ, &interfaces) != ERROR_SUCCESS)
      return 0;
    int marked = 0;
    char name[512];
    for (DWORD i = 0;; ++i) {
      DWORD length = sizeof name;
      if (RegEnumKeyExA(interfaces, i, name, &length, nullptr, nullptr, nullptr, nullptr) !=
          ERROR_SUCCESS)
        break;
      std::string lower(name, length);
      for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      if (lower.find("ezrstale") == std::string::npos) continue;
      HKEY control = nullptr;
      const std::string path = std::string(name, length) + "\\#\\Control";
      if (RegCreateKeyExA(interfaces, path.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &control,
                          nullptr) == ERROR_SUCCESS) {
        if (RegSetValueExA(control, "Linked", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&linked),
                           sizeof linked) == ERROR_SUCCESS)
          ++marked;
        RegCloseKey(control);
      }
    }
    RegCloseKey(interfaces);
    return marked;
  }

  HDEVINFO devices = INVALID_HANDLE_VALUE;
  SP_DEVINFO_DATA device{};
  bool registered = false;
};

TEST_F(ToolsDriverUnopenable, APathThatCannotBeOpenedLeavesNothingBehind) {
  // The precondition: found by the client's own enumeration, refused by the open.
  const std::string path = toolsDevicePath();
  ASSERT_NE(path.find("ezrstale"), std::string::npos) << "enumerated: '" << path << "'";
  HANDLE probe =
      CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_EQ(probe, INVALID_HANDLE_VALUE);

  { ToolsDriver warmUp; }
  const long before = handleCount();
  ASSERT_GT(before, 0);
  {
    ToolsDriver driver;
    EXPECT_EQ(driver.isOpen, 0);
    EXPECT_EQ(driver.handle(), platform::kNoHandle);
    EXPECT_EQ(handleCount(), before);
  }
  EXPECT_EQ(handleCount(), before);
}

}  // namespace
