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

// Values of tests/windows/driver/test.profile.
struct MsrCase {
  std::uint32_t index;
  std::vector<std::uint8_t> indexBytes;  // offsets 0 to 3 as sent
  std::uint64_t value;
};
const MsrCase kMsrCases[] = {
    {0xC0010042, {0x42, 0x00, 0x01, 0xC0}, 0x8765432112345678ull},
    {0xC001001E, {0x1E, 0x00, 0x01, 0xC0}, 0x62},
    {0x00000010, {0x10, 0x00, 0x00, 0x00}, 0},  // not in the profile: the driver answers 0
};

struct PciCase {
  std::uint8_t bus, device, function, offset;
  std::uint32_t value;
};
const PciCase kPciCases[] = {
    {0, 24, 2, 0x94, 0xA1B2C3D4},
    {0, 24, 0, 0x88, 1570},
    {0, 25, 2, 0x94, 0xFFFFFFFF},  // no such function: all ones
};

TEST_F(ToolsDriverUnderWine, ReadMsrSendsTheIndexAndZeroExtraWordsAndDecodesBothHalves) {
  ToolsDriver driver;
  ASSERT_EQ(driver.isOpen, 1);
  for (const MsrCase& c : kMsrCases) {
    SCOPED_TRACE(testing::Message() << std::hex << "msr " << c.index);
    const std::size_t mark = readDriverLog().size();
    EXPECT_EQ(driver.readMsr(c.index, 0, 0), c.value);

    const std::vector<LoggedRequest> requests = loggedRequests(mark);
    ASSERT_EQ(requests.size(), 1u);
    const LoggedRequest& request = requests[0];
    EXPECT_EQ(request.code, 0xFFF02804u);
    EXPECT_EQ(request.inLength, 20u);
    EXPECT_EQ(request.outLength, 20u);
    EXPECT_TRUE(request.accepted);
    ASSERT_EQ(request.bytes.size(), 20u);
    EXPECT_EQ(std::vector<std::uint8_t>(request.bytes.begin(), request.bytes.begin() + 4),
              c.indexBytes);
    const std::vector<std::uint8_t> extra(request.bytes.begin() + 12, request.bytes.end());
    EXPECT_EQ(extra, std::vector<std::uint8_t>(8, 0));
  }
}

TEST_F(ToolsDriverUnderWine, EachExtraWordGoesToItsOwnOffset) {
  ToolsDriver driver;
  ASSERT_EQ(driver.isOpen, 1);
  EXPECT_EQ(driver.readMsr(0xC001001E, 0x11223344, 0x55667788), 0x62u);
  const std::vector<LoggedRequest> requests = loggedRequests();
  ASSERT_EQ(requests.size(), 1u);
  ASSERT_EQ(requests[0].bytes.size(), 20u);
  // secondExtra at 12, firstExtra at 16
  EXPECT_EQ(std::vector<std::uint8_t>(requests[0].bytes.begin() + 12, requests[0].bytes.end()),
            (std::vector<std::uint8_t>{0x88, 0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11}));
}

TEST_F(ToolsDriverUnderWine, ReadPciConfigSendsTheAddressAndDecodesTheValue) {
  ToolsDriver driver;
  ASSERT_EQ(driver.isOpen, 1);
  for (const PciCase& c : kPciCases) {
    SCOPED_TRACE(testing::Message() << "pci " << int(c.bus) << "-" << int(c.device) << "-"
                                    << int(c.function) << "-" << std::hex << int(c.offset));
    const std::size_t mark = readDriverLog().size();
    EXPECT_EQ(driver.readPciConfig(c.bus, c.device, c.function, 4, c.offset), c.value);

    const std::vector<LoggedRequest> requests = loggedRequests(mark);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].code, 0xFFF0282Cu);
    EXPECT_EQ(requests[0].inLength, 10u);
    EXPECT_EQ(requests[0].outLength, 10u);
    EXPECT_TRUE(requests[0].accepted);
    ASSERT_EQ(requests[0].bytes.size(), 10u);
    EXPECT_EQ(std::vector<std::uint8_t>(requests[0].bytes.begin(), requests[0].bytes.begin() + 5),
              (std::vector<std::uint8_t>{c.bus, c.device, c.function, 4, c.offset}));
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
