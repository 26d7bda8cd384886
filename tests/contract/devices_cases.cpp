// Device-interface enumeration and opening devices.
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "tests/contract/backend.h"

namespace {

// The EZRTools interface class.
constexpr platform::Guid kToolsInterface = {
    0x1232175B, 0x1C34, 0x41FD, {0xB1, 0x01, 0x34, 0x2D, 0x47, 0xB8, 0x28, 0xAC}};

constexpr std::uint32_t kInterfaces = platform::kDigcfDeviceInterface;
constexpr std::uint32_t kPresentInterfaces = platform::kDigcfPresent | kInterfaces;

using DevicesContract = ContractTest;

TEST_F(DevicesContract, FixedDetailSizeIsTheSystemsRecordSize) {
  // A 4-byte size field and one path character make 5 bytes where the record is packed, in 32-bit
  // builds; 64-bit builds pad it to 8.
  EXPECT_EQ(platform::deviceInterfaceDetailFixedSize(), sizeof(void*) == 4 ? 5u : 8u);
  // Size (4), GUID (16) and flags (4) come to 24 bytes, then one pointer-sized field: 28 or 32.
  EXPECT_EQ(sizeof(platform::DeviceInterfaceData), sizeof(void*) == 4 ? 28u : 32u);
}

// Neither backend has the driver installed in these cases.
TEST_F(DevicesContract, NoDriverEnumeratesNothing) {
  const platform::Handle set = platform::setupDiGetClassDevs(kToolsInterface, kPresentInterfaces);
  // A class without members still gives a valid set; that it is empty shows only when it is
  // enumerated.
  ASSERT_NE(set, platform::kNoHandle);
  platform::DeviceInterfaceData data{};
  // The call refuses a record whose size is not filled in, and the false expected below would then
  // prove nothing.
  data.size = sizeof data;
  EXPECT_FALSE(platform::setupDiEnumDeviceInterfaces(set, kToolsInterface, 0, &data));
  platform::setupDiDestroyDeviceInfoList(set);
}

// An interface stays registered after its device is gone. Only an
// enumeration of present devices leaves it out; its path resolves, but
// nothing can be opened there.
class StaleInterfaceContract : public ContractTest {
 protected:
  void SetUp() override {
    ContractTest::SetUp();
    std::string reason;
    // A skip here keeps the test body from running, but TearDown still runs, so
    // removeStaleInterface must cope with nothing having been registered.
    if (!contract::registerStaleInterface(&interfaceClass, &reason)) GTEST_SKIP() << reason;
  }
  void TearDown() override {
    contract::removeStaleInterface();
    ContractTest::TearDown();
  }

  // Member 0 of a fresh set with `flags`; false when there is none.
  bool enumerate(std::uint32_t flags, platform::DeviceInterfaceData* data) {
    // Each call replaces the member, so a test destroys the set it has before enumerating again.
    set = platform::setupDiGetClassDevs(interfaceClass, flags);
    EXPECT_NE(set, platform::kNoHandle);
    data->size = sizeof *data;
    return platform::setupDiEnumDeviceInterfaces(set, interfaceClass, 0, data);
  }

  // Filled in by SetUp. The class belongs to these cases alone, so member 0 can only be the stale
  // interface.
  platform::Guid interfaceClass{};
  platform::Handle set = platform::kNoHandle;
};

TEST_F(StaleInterfaceContract, OnlyAnEnumerationOfAllDevicesListsIt) {
  platform::DeviceInterfaceData data{};
  EXPECT_FALSE(enumerate(kPresentInterfaces, &data));
  platform::setupDiDestroyDeviceInfoList(set);

  ASSERT_TRUE(enumerate(kInterfaces, &data));
  EXPECT_EQ(std::memcmp(&data.interfaceClass, &interfaceClass, sizeof interfaceClass), 0);
  // Index 1 is past the end: the class has exactly one member.
  EXPECT_FALSE(platform::setupDiEnumDeviceInterfaces(set, interfaceClass, 1, &data));
  platform::setupDiDestroyDeviceInfoList(set);
}

TEST_F(StaleInterfaceContract, ItsPathResolvesButDoesNotOpen) {
  platform::DeviceInterfaceData data{};
  ASSERT_TRUE(enumerate(kInterfaces, &data));

  std::uint32_t required = 0;
  // With no buffer the call reports failure but still stores the needed length, so the result to
  // check is required, not the return value.
  EXPECT_FALSE(platform::setupDiGetDeviceInterfaceDetail(set, &data, nullptr, 0, &required))
      << "the size query never succeeds";
  const std::uint32_t fixed = platform::deviceInterfaceDetailFixedSize();
  ASSERT_GT(required, fixed);

  // Filled with a non-zero byte so that the path's terminator has to come from the call and not
  // from the buffer.
  std::vector<std::uint8_t> storage(required + 8, 0xAA);
  auto* detail = reinterpret_cast<platform::DeviceInterfaceDetail*>(storage.data());
  detail->size = static_cast<std::uint32_t>(required);
  EXPECT_FALSE(platform::setupDiGetDeviceInterfaceDetail(set, &data, detail, required, nullptr))
      << "the size field holds the fixed part's size, not the buffer's";
  detail->size = fixed;
  ASSERT_TRUE(platform::setupDiGetDeviceInterfaceDetail(set, &data, detail, required, nullptr));
  const std::string path = detail->devicePath;
  // The required length counts the size field, the path and its terminator: with the path at
  // offset 4, 60 characters need 4 + 60 + 1 = 65 bytes. The padding in the 64-bit fixed size is
  // not part of it.
  EXPECT_EQ(path.size() + 1 + offsetof(platform::DeviceInterfaceDetail, devicePath), required);
  EXPECT_EQ(path.rfind("\\\\?\\", 0), 0u) << path;
  platform::setupDiDestroyDeviceInfoList(set);

  EXPECT_EQ(platform::createFile(path.c_str(), platform::kGenericReadWrite,
                                 platform::kShareReadWrite, platform::kOpenExisting, 0),
            platform::kNoHandle);
}

// Share masks: 1 lets other opens read, 2 lets them write, 3 both.
struct ShareCase {
  const char* name;
  std::uint32_t firstShare;
  std::uint32_t secondShare;
  bool secondOpens;
};

using ShareModesContract = ContractCaseTest<ShareCase>;

// Both opens ask for reading and writing; each must share both with the
// other, both ways round.
TEST_P(ShareModesContract, ASecondOpenNeedsBothOpensToShare) {
  const ShareCase& c = GetParam();
  const std::string path = contract::openablePath();
  const auto open = [&](std::uint32_t share) {
    return platform::createFile(path.c_str(), platform::kGenericReadWrite, share,
                                platform::kOpenExisting, 0);
  };
  const platform::Handle first = open(c.firstShare);
  ASSERT_NE(first, platform::kNoHandle);
  const platform::Handle second = open(c.secondShare);
  EXPECT_EQ(second != platform::kNoHandle, c.secondOpens);
  // Closed before the last open below, which would otherwise be checked against this handle as
  // well.
  if (second != platform::kNoHandle) {
    EXPECT_TRUE(platform::closeHandle(second));
  }
  EXPECT_TRUE(platform::closeHandle(first));

  // Once the first is closed, nothing stands in the way.
  const platform::Handle again = open(c.secondShare);
  // Even a share mask of 0 succeeds here, as in secondSharesNothing: the mask matters only while
  // another handle is open.
  EXPECT_NE(again, platform::kNoHandle);
  if (again != platform::kNoHandle) platform::closeHandle(again);
}

// The check runs both ways. In firstSharesReadingOnly the first open's mask of 1 does not allow
// the write access the second asks for; in secondSharesNothing the second's mask of 0 conflicts
// with the access the first already holds.
INSTANTIATE_TEST_SUITE_P(Cases, ShareModesContract,
                         ::testing::Values(ShareCase{"bothShare", 3, 3, true},
                                           ShareCase{"firstSharesNothing", 0, 3, false},
                                           ShareCase{"secondSharesNothing", 3, 0, false},
                                           ShareCase{"firstSharesReadingOnly", 1, 3, false},
                                           ShareCase{"firstSharesWritingOnly", 2, 3, false}),
                         CaseName());

}  // namespace
