/*
 * Constructs ToolsDriver objects against the emulated machine and checks, from the calls and
 * handles the machine recorded, how the device is looked up, opened, read and closed. The
 * constructor does the opening, so a test sets up the machine (driver state, stale interfaces,
 * fail points, registers) before it creates the object and looks at the records afterwards. Inner
 * scopes end the driver's life early where a test also checks what its destructor closes. Two
 * parameterized suites run over a table of failed opens and a shared table of reads.
 */
#include "hw/tools_driver.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "contracts/driver_requests.h"
#include "platform/emulated/machine.h"
#include "platform/emulated/profile.h"
#include "tests/contract/driver_client_requests.h"
#include "tests/support/fresh_machine.h"

namespace {

using emulated::DriverState;
using emulated::HandleKind;

// The tests compare exact totals, such as one device opened, so they count on the base fixture to
// start each of them with empty records.
class ToolsDriverTest : public test_support::FreshMachineTest<> {
 protected:
  static emulated::Machine& machine() { return emulated::machine(); }
};

TEST_F(ToolsDriverTest, OpensTheDeviceAndReleasesTheSetAtOnce) {
  {
    ToolsDriver driver;
    EXPECT_EQ(driver.isOpen, 1);
    EXPECT_NE(driver.handle(), platform::kNoHandle);
    EXPECT_EQ(machine().opened(HandleKind::device), 1u);
    EXPECT_EQ(machine().opened(HandleKind::deviceSet), 1u);
    EXPECT_EQ(machine().closed(HandleKind::deviceSet), 1u);
    // Two handles were opened, the device and the set, and the set is already closed, so just the
    // device's is left.
    EXPECT_EQ(machine().openHandles(), 1u);
    EXPECT_EQ(machine().memoryBlocksAllocated(), 1u);
    EXPECT_EQ(machine().memoryBlocksFreed(), 1u) << "the detail buffer is freed once opened";
  }
  EXPECT_EQ(machine().closed(HandleKind::device), 1u);
  EXPECT_EQ(machine().openHandles(), 0u);
}

// Present devices only, device interfaces (0x12); the device opened for
// reading and writing, shared both ways, as an existing one, nothing more.
TEST_F(ToolsDriverTest, AsksForPresentInterfacesAndOpensSharedForReadingAndWriting) {
  ToolsDriver driver;
  ASSERT_EQ(machine().deviceSetCalls.size(), 1u);
  EXPECT_EQ(machine().deviceSetCalls[0].flags, 0x12u);
  EXPECT_EQ(machine().deviceSetCalls[0].interfaceClass.data1, 0x1232175Bu);
  ASSERT_EQ(machine().deviceOpens.size(), 1u);
  const emulated::DeviceOpenCall& open = machine().deviceOpens[0];
  EXPECT_EQ(open.path, emulated::kToolsDevicePath);
  // 0xC0000000 joins the read bit 0x80000000 and the write bit 0x40000000; the share value 3 is
  // likewise read 1 plus write 2.
  EXPECT_EQ(open.access, 0xC0000000u);
  EXPECT_EQ(open.share, 3u);
  EXPECT_EQ(open.disposition, 3u);
  EXPECT_EQ(open.flags, 0u);
}

// The driver's interface class written out here, every field, not taken from
// the header the program, the emulated machine and the test driver share.
TEST_F(ToolsDriverTest, AsksForTheInterfaceClassWrittenOut) {
  ToolsDriver driver;
  ASSERT_EQ(machine().deviceSetCalls.size(), 1u);
  const platform::Guid& asked = machine().deviceSetCalls[0].interfaceClass;
  EXPECT_EQ(asked.data1, 0x1232175Bu);
  EXPECT_EQ(asked.data2, 0x1C34u);
  EXPECT_EQ(asked.data3, 0x41FDu);
  const std::vector<std::uint8_t> data4(asked.data4, asked.data4 + 8);
  EXPECT_EQ(data4, (std::vector<std::uint8_t>{0xB1, 0x01, 0x34, 0x2D, 0x47, 0xB8, 0x28, 0xAC}));
  // The path that ends in the class, as the system spells it.
  ASSERT_EQ(machine().deviceOpens.size(), 1u);
  // The first two bytes of data4, B1 01, form the fourth group of the text and the other six the
  // last group, all in lower case.
  EXPECT_EQ(machine().deviceOpens[0].path,
            "\\\\?\\root#ezrtools#0000#{1232175b-1c34-41fd-b101-342d47b828ac}");
}

// A device that was removed leaves its interface registered, listed before
// the present one; only present devices are to be considered.
TEST_F(ToolsDriverTest, PassesOverAnInterfaceWhoseDeviceIsGone) {
  // Set before the driver exists, since the lookup runs in its constructor; a single recorded open
  // then shows that the stale path was not even tried.
  machine().staleToolsInterfaces = {emulated::toolsInterfacePath("0001")};
  ToolsDriver driver;
  EXPECT_EQ(driver.isOpen, 1);
  ASSERT_EQ(machine().deviceOpens.size(), 1u);
  EXPECT_EQ(machine().deviceOpens[0].path, emulated::kToolsDevicePath);
}

TEST_F(ToolsDriverTest, TwoObjectsHoldTheirOwnHandles) {
  ToolsDriver first;
  ToolsDriver second;
  EXPECT_EQ(first.isOpen, 1);
  EXPECT_EQ(second.isOpen, 1);
  EXPECT_NE(first.handle(), second.handle());
  EXPECT_EQ(machine().openHandles(), 2u);
}

// One way for the opening to fail: the driver's state, and optionally a platform step made to
// fail. An empty failing means that the state alone is the cause.
struct OpenFailure {
  const char* name;
  DriverState state;
  std::optional<emulated::FailPoint> failing;
};

void PrintTo(const OpenFailure& c, std::ostream* os) { *os << c.name; }

class ToolsDriverOpenFailure : public ToolsDriverTest,
                               public ::testing::WithParamInterface<OpenFailure> {};

TEST_P(ToolsDriverOpenFailure, LeavesNothingOpenAndClosesNothingLater) {
  machine().driver = GetParam().state;
  if (GetParam().failing) machine().failing.insert(*GetParam().failing);
  {
    ToolsDriver driver;
    EXPECT_EQ(driver.isOpen, 0);
    EXPECT_EQ(driver.handle(), platform::kNoHandle);
    EXPECT_EQ(machine().opened(HandleKind::device), 0u);
    EXPECT_EQ(machine().openHandles(), 0u) << "the device information set must be destroyed";
    // Compared with each other and not with a number, so the check holds whether or not a case
    // gets as far as having a buffer.
    EXPECT_EQ(machine().memoryBlocksAllocated(), machine().memoryBlocksFreed())
        << "the detail buffer must be freed";
  }
  EXPECT_EQ(machine().closed(HandleKind::device), 0u);
  EXPECT_EQ(machine().openHandles(), 0u);
}

// The first two cases fail through the driver's state; the last two keep it present and break one
// platform step each. The names become test names, so they must be unique and without spaces.
INSTANTIATE_TEST_SUITE_P(
    Driver, ToolsDriverOpenFailure,
    ::testing::Values(OpenFailure{"NoDevice", DriverState::absent, std::nullopt},
                      OpenFailure{"PathNotOpenable", DriverState::unopenable, std::nullopt},
                      OpenFailure{"NoBuffer", DriverState::present,
                                  emulated::FailPoint::allocation},
                      OpenFailure{"DetailQueryFails", DriverState::present,
                                  emulated::FailPoint::interfaceDetail}),
    [](const auto& info) { return std::string(info.param.name); });

// The shared table of reads (tests/contract/driver_client_requests.h), on the
// registers of the profile the Windows suite's driver serves.
class ToolsDriverRead : public ToolsDriverTest,
                        public ::testing::WithParamInterface<driver_contract::ClientRead> {};

TEST_P(ToolsDriverRead, SendsTheRequestsBytesAndHandsBackTheAnswer) {
  const driver_contract::ClientRead& read = GetParam();
  std::string error;
  ASSERT_TRUE(emulated::loadProfileFile(EZR_DRIVER_CASES_PROFILE, machine(), &error)) << error;
  ToolsDriver driver;
  ASSERT_EQ(driver.isOpen, 1);

  EXPECT_EQ(driver_contract::readThrough(driver, read), read.value);

  // Opening must have sent no request and the read exactly one, so the single record is the one
  // this read made.
  ASSERT_EQ(machine().driverRequests.size(), 1u);
  const emulated::DriverRequest& request = machine().driverRequests.back();
  EXPECT_EQ(request.code, read.code);
  EXPECT_EQ(request.inSize, read.length);
  EXPECT_EQ(request.outSize, read.length);
  EXPECT_TRUE(request.accepted);
  EXPECT_EQ(request.inBytes, read.sent);
}

INSTANTIATE_TEST_SUITE_P(Reads, ToolsDriverRead,
                         ::testing::ValuesIn(driver_contract::clientReads()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ToolsDriverTest, ReadsOnADriverThatDidNotOpenReportNothing) {
  machine().driver = DriverState::absent;
  // Both registers hold nonzero values at the very places read below, so a zero can come just from
  // the failed request.
  machine().msrs[0xC0010042] = 0x1234;
  machine().pciConfig[{0, 24, 0, 0x88}] = 0x600;
  ToolsDriver driver;
  ASSERT_EQ(driver.isOpen, 0);

  // The request fails in the platform; its untouched buffer is the value.
  EXPECT_EQ(driver.readMsr(0xC0010042, 0, 0), 0u);
  EXPECT_EQ(driver.readPciConfig(0, 24, 0, 4, 0x88), 0u);
  ASSERT_EQ(machine().driverRequests.size(), 2u) << "both requests reach the platform";
  for (const emulated::DriverRequest& request : machine().driverRequests) {
    EXPECT_EQ(request.device, platform::kNoHandle);
    EXPECT_FALSE(request.accepted);
  }
  EXPECT_EQ(machine().openHandles(), 0u);
}

}  // namespace
