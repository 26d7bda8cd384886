// Device-interface enumeration and device handles through the backend, and
// the driver client where no such driver is installed.
#include <windows.h>
// clang-format off
#include <setupapi.h>
// clang-format on

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "contracts/driver_requests.h"
#include "hw/tools_driver.h"
#include "platform/platform.h"

namespace {

// A class of our own for an interface the test registers itself.
constexpr GUID kTestInterface = {
    0x6d0b1f52, 0x3c1e, 0x4a8e, {0x9b, 0x55, 0x21, 0x7e, 0x0c, 0x4d, 0x88, 0x13}};
// Differs from the interface class in the first field: the device is created under this class,
// while enumeration goes by the interface.
constexpr GUID kTestSetupClass = {
    0x6d0b1f53, 0x3c1e, 0x4a8e, {0x9b, 0x55, 0x21, 0x7e, 0x0c, 0x4d, 0x88, 0x13}};

TEST(Devices, AnAbsentInterfaceEnumeratesNothing) {
  const platform::Handle set = platform::setupDiGetClassDevs(
      kToolsInterfaceClass, platform::kDigcfPresent | platform::kDigcfDeviceInterface);
  ASSERT_NE(set, platform::kNoHandle);
  platform::DeviceInterfaceData data{};
  data.size = sizeof data;
  EXPECT_FALSE(platform::setupDiEnumDeviceInterfaces(set, kToolsInterfaceClass, 0, &data));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_ITEMS));
  platform::setupDiDestroyDeviceInfoList(set);
}

TEST(Devices, AMissingFileGivesNoHandle) {
  EXPECT_EQ(platform::createFile("\\\\.\\EzrNoSuchDevice", platform::kGenericReadWrite,
                                 platform::kShareReadWrite, platform::kOpenExisting, 0),
            platform::kNoHandle);
}

// The seam's "none" must reach the system as an invalid handle, never as
// INVALID_HANDLE_VALUE, which is also the current process's own handle.
TEST(Devices, TheNoneHandleFailsEverywhere) {
  char out[20] = {};
  // The nonzero start value shows that a failed request sets the count to 0 rather than leaving it
  // alone.
  std::uint32_t returned = 99;
  EXPECT_FALSE(platform::deviceIoControl(platform::kNoHandle, 0xFFF02804, out, sizeof out, out,
                                         sizeof out, &returned));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_EQ(returned, 0u);
  EXPECT_FALSE(platform::closeHandle(platform::kNoHandle));
}

TEST(Devices, IoControlOnAFileThatIsNoDeviceFails) {
  char path[MAX_PATH];
  ASSERT_NE(GetModuleFileNameA(nullptr, path, sizeof path), 0u);
  // The running executable is a file that certainly exists, so the open succeeds and the failure
  // below comes from the control request, not from a bad handle.
  const platform::Handle file =
      platform::createFile(path, 0x80000000, platform::kShareReadWrite, platform::kOpenExisting, 0);
  ASSERT_NE(file, platform::kNoHandle);
  char out[16] = {};
  std::uint32_t returned = 99;
  EXPECT_FALSE(platform::deviceIoControl(file, 0x9C402084, nullptr, 0, out, sizeof out, &returned));
  EXPECT_EQ(returned, 0u);
  EXPECT_TRUE(platform::closeHandle(file));
}

// A device interface registered by the test, enumerated and resolved to its
// path through the backend: the records pass through with the system's layout.
class RegisteredInterface : public ::testing::Test {
 protected:
  // The steps build on each other: a set, a device in it, its registration, then the interface on
  // the registered device. A skip or a failed assertion here keeps the test body from running, but
  // TearDown still runs and undoes whatever was reached.
  void SetUp() override {
    devices = SetupDiCreateDeviceInfoList(&kTestSetupClass, nullptr);
    ASSERT_NE(devices, INVALID_HANDLE_VALUE);
    device.cbSize = sizeof device;
    if (!SetupDiCreateDeviceInfoA(devices, "EZRPLATFORMTEST", &kTestSetupClass, nullptr, nullptr,
                                  DICD_GENERATE_ID, &device)) {
      GTEST_SKIP() << "no device could be created here (" << GetLastError() << ")";
    }
    ASSERT_TRUE(SetupDiRegisterDeviceInfo(devices, &device, 0, nullptr, nullptr, nullptr));
    // Set before the interface is created, so that TearDown removes the device even if that last
    // step fails.
    registered = true;
    SP_DEVICE_INTERFACE_DATA iface{};
    iface.cbSize = sizeof iface;
    ASSERT_TRUE(
        SetupDiCreateDeviceInterfaceA(devices, &device, &kTestInterface, nullptr, 0, &iface));
  }
  void TearDown() override {
    // Removal needs the set that holds the device, so the set is destroyed last.
    if (registered) SetupDiRemoveDevice(devices, &device);
    if (devices != INVALID_HANDLE_VALUE) SetupDiDestroyDeviceInfoList(devices);
  }

  HDEVINFO devices = INVALID_HANDLE_VALUE;
  SP_DEVINFO_DATA device{};
  bool registered = false;
};

TEST_F(RegisteredInterface, EnumeratesAndResolvesThePath) {
  platform::Guid guid;
  std::memcpy(&guid, &kTestInterface, sizeof guid);
  // The present flag is left out because the interface is registered but never enabled, and asking
  // for present ones only would filter it out.
  const platform::Handle set = platform::setupDiGetClassDevs(guid, platform::kDigcfDeviceInterface);
  ASSERT_NE(set, platform::kNoHandle);

  platform::DeviceInterfaceData data{};
  data.size = sizeof data;
  ASSERT_TRUE(platform::setupDiEnumDeviceInterfaces(set, guid, 0, &data)) << GetLastError();
  EXPECT_EQ(std::memcmp(&data.interfaceClass, &kTestInterface, sizeof guid), 0);

  // The first call passes no buffer and is meant to fail: it only reports how many bytes the
  // record with its path needs.
  std::uint32_t required = 0;
  EXPECT_FALSE(platform::setupDiGetDeviceInterfaceDetail(set, &data, nullptr, 0, &required));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  ASSERT_GT(required, platform::deviceInterfaceDetailFixedSize());

  // Only `required` is passed as the length. With the 0xAA fill, a terminator found in the path
  // must have been written by the call.
  std::vector<std::uint8_t> storage(required + 8, 0xAA);
  auto* detail = reinterpret_cast<platform::DeviceInterfaceDetail*>(storage.data());
  // This is the size of the record's fixed part, not of the allocation; the path's length is
  // passed separately.
  detail->size = platform::deviceInterfaceDetailFixedSize();
  ASSERT_TRUE(platform::setupDiGetDeviceInterfaceDetail(set, &data, detail, required, nullptr))
      << GetLastError();
  const std::string path = detail->devicePath;
  // The reported size covers the path's offset, its characters and the terminator: 60 characters
  // at offset 4 would need 4 + 60 + 1 = 65.
  EXPECT_EQ(path.size() + 1 + offsetof(platform::DeviceInterfaceDetail, devicePath), required);
  EXPECT_EQ(path.rfind("\\\\?\\", 0), 0u) << path;
  // The device was created with an upper-case name, and the path carries it in lower case.
  EXPECT_NE(path.find("ezrplatformtest"), std::string::npos) << path;

  // The test registered a single interface of this class, so index 1 is already past the end.
  EXPECT_FALSE(platform::setupDiEnumDeviceInterfaces(set, guid, 1, &data));
  platform::setupDiDestroyDeviceInfoList(set);
}

}  // namespace
