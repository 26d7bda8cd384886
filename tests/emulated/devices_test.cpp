/*
 * Checks how the emulated machine imitates device discovery, opening and requests to the tools
 * driver. A client first gets a device set, enumerates an interface in it, asks for the size of
 * the detail record, fetches the path, opens it and then sends control requests to the handle. The
 * tests follow that path and also break it at single steps with wrong sizes, identifiers, flags,
 * handles or driver states. Records that carry a size field must have it filled in before the
 * call. What the machine logs, such as requests, opens and handle counts, is compared with what
 * the caller saw.
 */
#include <cstddef>
#include <cstring>
#include <vector>

#include "platform/platform.h"
#include "tests/emulated/fixture.h"

namespace {

using platform::DeviceInterfaceData;
using platform::DeviceInterfaceDetail;
using platform::Handle;

constexpr std::uint32_t kReadMsr = 0xFFF02804;
constexpr std::uint32_t kReadPci = 0xFFF0282C;
constexpr std::uint32_t kFlags = platform::kDigcfPresent | platform::kDigcfDeviceInterface;
// An identifier that differs from the tools interface's, for the cases where a lookup must come
// back empty.
constexpr platform::Guid kOtherGuid = {0x12345678, 0x1, 0x2, {1, 2, 3, 4, 5, 6, 7, 8}};

class DevicesTest : public EmulatedTest {
 protected:
  // Enumeration refuses a record whose size field is wrong, so each call starts from a zeroed
  // record with the right size.
  DeviceInterfaceData freshData() {
    DeviceInterfaceData data{};
    data.size = sizeof(DeviceInterfaceData);
    return data;
  }

  // The whole open sequence of the driver client; 0 on failure. Every
  // intermediate resource is released.
  Handle openDevice() {
    Handle set = platform::setupDiGetClassDevs(kToolsInterfaceClass, kFlags);
    if (set == 0) return 0;
    DeviceInterfaceData data = freshData();
    if (!platform::setupDiEnumDeviceInterfaces(set, kToolsInterfaceClass, 0, &data)) {
      platform::setupDiDestroyDeviceInfoList(set);
      return 0;
    }
    std::uint32_t required = 0;
    // The first query passes no buffer and is expected to fail. It is made for the size it stores
    // in required, so its result is not looked at.
    platform::setupDiGetDeviceInterfaceDetail(set, &data, nullptr, 0, &required);
    std::vector<std::uint8_t> buffer(required);
    auto* detail = reinterpret_cast<DeviceInterfaceDetail*>(buffer.data());
    // The field takes the fixed size of the record, not the length of the buffer.
    // DetailChecksItsSizeFieldAndBuffer shows that the full length is refused here.
    detail->size = platform::deviceInterfaceDetailFixedSize();
    const bool ok =
        platform::setupDiGetDeviceInterfaceDetail(set, &data, detail, required, nullptr);
    // The set is released before the result is tested, so both outcomes free it. The path stays
    // usable because it lies in the local buffer.
    platform::setupDiDestroyDeviceInfoList(set);
    if (!ok) return 0;
    return platform::createFile(detail->devicePath, platform::kGenericReadWrite,
                                platform::kShareReadWrite, platform::kOpenExisting, 0);
  }
};

// The detail record's fixed size: DevicesContract.FixedDetailSizeIsTheSystemsRecordSize.

TEST_F(DevicesTest, EnumeratesAndDescribesTheInterface) {
  Handle set = platform::setupDiGetClassDevs(kToolsInterfaceClass, kFlags);
  ASSERT_NE(set, 0u);
  EXPECT_EQ(m.kindOf(set), emulated::HandleKind::deviceSet);
  DeviceInterfaceData data = freshData();
  ASSERT_TRUE(platform::setupDiEnumDeviceInterfaces(set, kToolsInterfaceClass, 0, &data));
  EXPECT_EQ(data.interfaceClass.data1, 0x1232175Bu);
  DeviceInterfaceData second = freshData();
  // One interface is installed, so index 1 is already past the end. Callers that walk the set rely
  // on this failure to stop.
  EXPECT_FALSE(platform::setupDiEnumDeviceInterfaces(set, kToolsInterfaceClass, 1, &second));

  std::uint32_t required = 0;
  // A size query reports failure even when it has done its job; the answer is in required.
  EXPECT_FALSE(platform::setupDiGetDeviceInterfaceDetail(set, &data, nullptr, 0, &required));
  const std::uint32_t fixed = platform::deviceInterfaceDetailFixedSize();
  // Windows counts the path's place in the record, not the fixed part's size.
  EXPECT_EQ(required, offsetof(DeviceInterfaceDetail, devicePath) +
                          std::strlen(emulated::kToolsDevicePath) + 1);

  // The bytes start as 0xEE rather than 0, so the path compares equal only if the call has also
  // written its terminator.
  std::vector<std::uint8_t> buffer(required, 0xEE);
  auto* detail = reinterpret_cast<DeviceInterfaceDetail*>(buffer.data());
  detail->size = fixed;
  ASSERT_TRUE(platform::setupDiGetDeviceInterfaceDetail(set, &data, detail, required, nullptr));
  EXPECT_STREQ(detail->devicePath,
               "\\\\?\\root#ezrtools#0000#{1232175b-1c34-41fd-b101-342d47b828ac}");
  platform::setupDiDestroyDeviceInfoList(set);
  // One set was opened and one closed, so the calls in between must not have opened further sets
  // of their own.
  EXPECT_EQ(m.opened(emulated::HandleKind::deviceSet), 1u);
  EXPECT_EQ(m.closed(emulated::HandleKind::deviceSet), 1u);
}

TEST_F(DevicesTest, EnumerationChecksTheRecordSize) {
  Handle set = platform::setupDiGetClassDevs(kToolsInterfaceClass, kFlags);
  for (std::uint32_t size : {0u, 28u - 1u, 28u + 1u, 36u, 5u}) {
    // A listed number that happens to equal the record's real size in this build would be
    // accepted, so it is left out of the wrong ones.
    if (size == sizeof(DeviceInterfaceData)) continue;
    DeviceInterfaceData data{};
    data.size = size;
    EXPECT_FALSE(platform::setupDiEnumDeviceInterfaces(set, kToolsInterfaceClass, 0, &data))
        << size;
  }
  // A missing record is refused with a plain failure as well.
  EXPECT_FALSE(platform::setupDiEnumDeviceInterfaces(set, kToolsInterfaceClass, 0, nullptr));
  platform::setupDiDestroyDeviceInfoList(set);
}

// The identifier can be changed separately for building the set and for enumerating it, because a
// mismatch at either step must hide the interface.
struct EnumCase {
  const char* name;
  emulated::DriverState driver;
  bool otherSetGuid;
  bool otherEnumGuid;
  std::uint32_t flags;
  bool found;
};

class EnumerationTest : public DevicesTest, public ::testing::WithParamInterface<EnumCase> {};

TEST_P(EnumerationTest, FindsTheInterfaceOnlyWhereItIsInstalled) {
  const EnumCase& c = GetParam();
  // The driver state is set before the set is built, so that the set is made from the state the
  // case describes.
  m.driver = c.driver;
  Handle set =
      platform::setupDiGetClassDevs(c.otherSetGuid ? kOtherGuid : kToolsInterfaceClass, c.flags);
  ASSERT_NE(set, 0u);  // a set, empty or not
  DeviceInterfaceData data = freshData();
  EXPECT_EQ(platform::setupDiEnumDeviceInterfaces(
                set, c.otherEnumGuid ? kOtherGuid : kToolsInterfaceClass, 0, &data),
            c.found);
  platform::setupDiDestroyDeviceInfoList(set);
  // An empty set is a handle too and has to be released like a full one.
  EXPECT_EQ(m.openHandles(), 0u);
}

// A driver that cannot be opened is still listed, so finding an interface does not promise that
// opening it works. Without the interface flag nothing is found, while leaving out the present
// flag still finds the installed one.
INSTANTIATE_TEST_SUITE_P(
    Cases, EnumerationTest,
    ::testing::Values(
        EnumCase{"present", emulated::DriverState::present, false, false, kFlags, true},
        EnumCase{"unopenable", emulated::DriverState::unopenable, false, false, kFlags, true},
        EnumCase{"absent", emulated::DriverState::absent, false, false, kFlags, false},
        EnumCase{"otherSetGuid", emulated::DriverState::present, true, false, kFlags, false},
        EnumCase{"otherEnumGuid", emulated::DriverState::present, false, true, kFlags, false},
        EnumCase{"noInterfaceFlag", emulated::DriverState::present, false, false,
                 platform::kDigcfPresent, false},
        EnumCase{"allDevices", emulated::DriverState::present, false, false,
                 platform::kDigcfDeviceInterface, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DevicesTest, DetailChecksItsSizeFieldAndBuffer) {
  Handle set = platform::setupDiGetClassDevs(kToolsInterfaceClass, kFlags);
  DeviceInterfaceData data = freshData();
  ASSERT_TRUE(platform::setupDiEnumDeviceInterfaces(set, kToolsInterfaceClass, 0, &data));
  std::uint32_t required = 0;
  platform::setupDiGetDeviceInterfaceDetail(set, &data, nullptr, 0, &required);
  const std::uint32_t fixed = platform::deviceInterfaceDetailFixedSize();
  // The 16 spare bytes let the last accepted call announce a buffer larger than needed without
  // overstating what is there.
  std::vector<std::uint8_t> buffer(required + 16);
  auto* detail = reinterpret_cast<DeviceInterfaceDetail*>(buffer.data());

  // The sizes tried lie just beside the fixed size, and the list also has 0 and the full required
  // length, which is easily mistaken for the right value.
  for (std::uint32_t sizeField : {0u, fixed - 1, fixed + 1, required}) {
    detail->size = sizeField;
    EXPECT_FALSE(platform::setupDiGetDeviceInterfaceDetail(set, &data, detail, required, nullptr))
        << sizeField;
  }
  detail->size = fixed;
  std::uint32_t reported = 0;
  // One byte too few must fail, but the needed size is still reported so that the caller can try
  // again with a larger buffer.
  EXPECT_FALSE(
      platform::setupDiGetDeviceInterfaceDetail(set, &data, detail, required - 1, &reported));
  EXPECT_EQ(reported, required);
  // A null buffer goes together with a length of 0. Announcing 10 bytes without a buffer is
  // refused.
  EXPECT_FALSE(platform::setupDiGetDeviceInterfaceDetail(set, &data, nullptr, 10, &reported));
  EXPECT_TRUE(
      platform::setupDiGetDeviceInterfaceDetail(set, &data, detail, required + 16, nullptr));

  // The record has the right size but was not filled by an enumeration, so the size field alone is
  // not enough to get a path.
  DeviceInterfaceData forged = freshData();  // never enumerated
  EXPECT_FALSE(platform::setupDiGetDeviceInterfaceDetail(set, &forged, detail, required, nullptr));
  platform::setupDiDestroyDeviceInfoList(set);
  // The same arguments were good while the set existed. Once it is destroyed, a record taken from
  // it can no longer be used.
  EXPECT_FALSE(platform::setupDiGetDeviceInterfaceDetail(set, &data, detail, required, nullptr));
}

// The three numbers are handed to createFile as they stand, so each row can depart from the
// client's own call in one respect.
struct OpenCase {
  const char* name;
  emulated::DriverState driver;
  const char* path;  // nullptr: the device path
  std::uint32_t access, share, disposition;
  bool opens;
};

class CreateFileTest : public DevicesTest, public ::testing::WithParamInterface<OpenCase> {};

TEST_P(CreateFileTest, OpensOnlyTheDeviceForReadAndWrite) {
  const OpenCase& c = GetParam();
  m.driver = c.driver;
  Handle device = platform::createFile(c.path ? c.path : emulated::kToolsDevicePath, c.access,
                                       c.share, c.disposition, 0);
  EXPECT_EQ(device != 0, c.opens);
  if (device != 0) {
    EXPECT_EQ(m.kindOf(device), emulated::HandleKind::device);
    EXPECT_TRUE(platform::closeHandle(device));
    // The second close must fail, since the first one has ended the handle's life.
    EXPECT_FALSE(platform::closeHandle(device));
  }
  // This also covers the refused opens, which must not leave a handle behind.
  EXPECT_EQ(m.openHandles(), 0u);
}

// The access 0xC0000000 is 0x80000000 and 0x40000000 together, and either half alone is refused.
// The path is matched without regard to case. A share mode of 0 opens here because no other handle
// to the device exists at the time.
INSTANTIATE_TEST_SUITE_P(
    Cases, CreateFileTest,
    ::testing::Values(
        OpenCase{"asTheClientDoes", emulated::DriverState::present, nullptr, 0xC0000000, 3, 3,
                 true},
        OpenCase{"upperCasePath", emulated::DriverState::present,
                 "\\\\?\\ROOT#EZRTOOLS#0000#{1232175B-1C34-41FD-B101-342D47B828AC}", 0xC0000000, 3,
                 3, true},
        OpenCase{"notShared", emulated::DriverState::present, nullptr, 0xC0000000, 0, 3, true},
        OpenCase{"unopenable", emulated::DriverState::unopenable, nullptr, 0xC0000000, 3, 3, false},
        OpenCase{"absent", emulated::DriverState::absent, nullptr, 0xC0000000, 3, 3, false},
        OpenCase{"readOnly", emulated::DriverState::present, nullptr, 0x80000000, 3, 3, false},
        OpenCase{"writeOnly", emulated::DriverState::present, nullptr, 0x40000000, 3, 3, false},
        OpenCase{"createAlways", emulated::DriverState::present, nullptr, 0xC0000000, 3, 2, false},
        OpenCase{"otherPath", emulated::DriverState::present, "C:\\ezrtools", 0xC0000000, 3, 3,
                 false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DevicesTest, OpenSequenceWorksAndReleasesEverything) {
  Handle device = openDevice();
  ASSERT_NE(device, 0u);
  // A count of 1 shows that the device set used on the way has been released and that the device
  // alone is still open.
  EXPECT_EQ(m.openHandles(), 1u);
  EXPECT_EQ(m.openHandles(emulated::HandleKind::device), 1u);
  EXPECT_TRUE(platform::closeHandle(device));
  EXPECT_EQ(m.openHandles(), 0u);
}

// Both opens use the read and write share mode, so neither shuts the other out, and they must
// yield different handles.
TEST_F(DevicesTest, TwoDeviceHandlesAtOnce) {
  Handle a = openDevice();
  Handle b = openDevice();
  ASSERT_NE(a, 0u);
  ASSERT_NE(b, 0u);
  EXPECT_NE(a, b);
  EXPECT_TRUE(platform::closeHandle(a));
  EXPECT_TRUE(platform::closeHandle(b));
}

// What the driver answers, request by request, is the shared table of
// tests/contract/driver_answer_cases.cpp (DriverAnswer); the bytes the client
// sends, tests/hw (ToolsDriverRead). Here what the machine logs of a request.
TEST_F(DevicesTest, ARequestIsLoggedWithItsBuffersAndHandle) {
  m.msrs[0xC0010042] = 0x0000001200140E0Aull;
  Handle device = openDevice();
  // The request begins with the register number, lowest byte first: 0xC0010042 becomes 42 00 01
  // C0. The rest of the 20 bytes is zero.
  std::uint8_t buffer[20] = {0x42, 0x00, 0x01, 0xC0};
  std::uint32_t returned = 0;
  // The same buffer serves as input and output, so the answer overwrites the request.
  ASSERT_TRUE(platform::deviceIoControl(device, kReadMsr, buffer, 20, buffer, 20, &returned));

  ASSERT_EQ(m.driverRequests.size(), 1u);
  const emulated::DriverRequest& request = m.driverRequests[0];
  EXPECT_EQ(request.code, kReadMsr);
  EXPECT_EQ(request.inSize, 20u);
  EXPECT_EQ(request.outSize, 20u);
  // The logged input still shows the bytes as sent, which requires the machine to copy them before
  // it writes the answer.
  EXPECT_EQ(request.inBytes, (std::vector<std::uint8_t>{0x42, 0x00, 0x01, 0xC0, 0, 0, 0, 0, 0, 0,
                                                        0,    0,    0,    0,    0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(request.outBytes, std::vector<std::uint8_t>(buffer, buffer + 20));
  // The answer's value starts at offset 4 with its lowest byte, and the register set above ends in
  // 0x0A.
  EXPECT_EQ(request.outBytes[4], 0x0A) << "the answer, as the caller got it";
  EXPECT_TRUE(request.accepted);
  EXPECT_TRUE(request.validHandle);
  EXPECT_EQ(request.device, device);
  platform::closeHandle(device);
}

// The lengths are the ones announced to the call. The pciSize value is placed inside the request
// itself and matters to the PCI rows.
struct RefusedCase {
  const char* name;
  std::uint32_t code;
  std::uint32_t inSize;
  std::uint32_t outSize;
  std::uint8_t pciSize;
};

class RefusedRequestTest : public DevicesTest, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(RefusedRequestTest, FailsLeavesTheOutputAndIsLogged) {
  const RefusedCase& c = GetParam();
  // Register 0 and the first PCI address hold values unlike the 0xCD fill, so an answer written
  // despite the refusal would be seen in the output.
  m.msrs[0] = 0x1111111111111111ull;
  m.pciConfig[{0, 0, 0, 0}] = 0x22222222;
  Handle device = openDevice();
  // Both arrays have 32 bytes, more than any length in the cases, so even the rows with lengths
  // that are too long stay within them.
  std::uint8_t in[32] = {0, 0, 0, c.pciSize, 0};
  std::uint8_t out[32];
  std::memset(out, 0xCD, sizeof out);
  // The count starts at 99 so that the later check for 0 proves that the failing call has written
  // it.
  std::uint32_t returned = 99;
  EXPECT_FALSE(platform::deviceIoControl(device, c.code, in, c.inSize, out, c.outSize, &returned));
  for (std::uint8_t byte : out) EXPECT_EQ(byte, 0xCD);
  EXPECT_EQ(returned, 0u);
  ASSERT_EQ(m.driverRequests.size(), 1u);
  EXPECT_FALSE(m.driverRequests[0].accepted);
  EXPECT_EQ(m.driverRequests[0].code, c.code);
  EXPECT_EQ(m.driverRequests[0].inSize, c.inSize);
  EXPECT_EQ(m.driverRequests[0].outSize, c.outSize);
  // The log keeps as many input bytes as were announced, which for the row msrNothing is none.
  EXPECT_EQ(m.driverRequests[0].inBytes.size(), c.inSize);
  // A known code with bad sizes gives error 87, while a code the driver does not know gives error
  // 1.
  EXPECT_EQ(m.driverRequests[0].error, c.code == kReadMsr || c.code == kReadPci ? 87u : 1u);
  platform::closeHandle(device);
}

// The lengths must match exactly, so longer buffers are refused like shorter ones: the register
// read wants 20 and 20, the PCI read 10 and 10. The last three rows have the right lengths and
// fail over the size inside the request.
INSTANTIATE_TEST_SUITE_P(Cases, RefusedRequestTest,
                         ::testing::Values(RefusedCase{"unknownCode", 0xFFF02808, 20, 20, 4},
                                           RefusedCase{"msrInShort", kReadMsr, 19, 20, 4},
                                           RefusedCase{"msrOutShort", kReadMsr, 20, 19, 4},
                                           RefusedCase{"msrBothLong", kReadMsr, 24, 24, 4},
                                           RefusedCase{"msrPciSizes", kReadMsr, 10, 10, 4},
                                           RefusedCase{"msrNothing", kReadMsr, 0, 0, 4},
                                           RefusedCase{"pciInShort", kReadPci, 9, 10, 4},
                                           RefusedCase{"pciOutLong", kReadPci, 10, 12, 4},
                                           RefusedCase{"pciMsrSizes", kReadPci, 20, 20, 4},
                                           RefusedCase{"pciSizeZero", kReadPci, 10, 10, 0},
                                           RefusedCase{"pciSizeThree", kReadPci, 10, 10, 3},
                                           RefusedCase{"pciSizeFive", kReadPci, 10, 10, 5}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DevicesTest, RequestsOnBadHandlesFailAndAreLogged) {
  Handle device = openDevice();
  platform::closeHandle(device);
  // This handle is open but of the wrong kind, which makes it a different case from one that is
  // closed.
  Handle set = platform::setupDiGetClassDevs(kToolsInterfaceClass, kFlags);
  std::uint8_t buffer[20] = {};
  std::uint32_t returned = 0;
  // The four handles are the null one, one already closed, one that belongs to a device set and
  // one that was never given out.
  for (Handle bad : {Handle{0}, device, set, Handle{0x12345}}) {
    EXPECT_FALSE(platform::deviceIoControl(bad, kReadMsr, buffer, 20, buffer, 20, &returned));
    EXPECT_FALSE(m.driverRequests.back().validHandle);
    EXPECT_FALSE(m.driverRequests.back().accepted);
    EXPECT_EQ(m.driverRequests.back().device, bad);
    EXPECT_EQ(m.driverRequests.back().error, 6u) << "invalid handle";
  }
  // Each refused request has added its own entry, so the log also covers requests that reached no
  // device.
  EXPECT_EQ(m.driverRequests.size(), 4u);
  platform::setupDiDestroyDeviceInfoList(set);
}

TEST_F(DevicesTest, ADriverGoneAfterOpeningAnswersNothing) {
  Handle device = openDevice();
  // The driver disappears while the handle is open. Requests then fail, but the handle remains
  // valid for closing and still has to be closed.
  m.driver = emulated::DriverState::absent;
  std::uint8_t buffer[20] = {};
  std::uint32_t returned = 0;
  EXPECT_FALSE(platform::deviceIoControl(device, kReadMsr, buffer, 20, buffer, 20, &returned));
  EXPECT_TRUE(platform::closeHandle(device));
}

}  // namespace

namespace {

const std::string kStalePath = emulated::toolsInterfacePath("0001");

// The path of member `index` of a set with `flags`; empty when there is none.
std::string memberPath(std::uint32_t flags, std::uint32_t index) {
  const Handle set = platform::setupDiGetClassDevs(kToolsInterfaceClass, flags);
  DeviceInterfaceData data{};
  data.size = sizeof data;
  std::string path;
  // The path stays empty both when the index is past the end and when the detail query fails, so
  // callers cannot tell the two apart.
  if (platform::setupDiEnumDeviceInterfaces(set, kToolsInterfaceClass, index, &data)) {
    std::uint32_t required = 0;
    platform::setupDiGetDeviceInterfaceDetail(set, &data, nullptr, 0, &required);
    std::vector<std::uint8_t> buffer(required);
    auto* detail = reinterpret_cast<DeviceInterfaceDetail*>(buffer.data());
    detail->size = platform::deviceInterfaceDetailFixedSize();
    // The path is copied into the string here, so it outlives the local buffer.
    if (platform::setupDiGetDeviceInterfaceDetail(set, &data, detail, required, nullptr))
      path = detail->devicePath;
  }
  platform::setupDiDestroyDeviceInfoList(set);
  return path;
}

// That only an enumeration of all devices lists a stale interface, and that
// its path does not open, is StaleInterfaceContract; here that it comes before
// the present one, and what the machine records of the calls.
TEST_F(DevicesTest, AStaleInterfaceComesFirstAndItsCallsAreRecorded) {
  m.staleToolsInterfaces = {kStalePath};
  // Without the present flag the stale interface takes index 0 and moves the working one to index
  // 1. With the flag the working one is at index 0 again.
  EXPECT_EQ(memberPath(platform::kDigcfDeviceInterface, 0), kStalePath);
  EXPECT_EQ(memberPath(platform::kDigcfDeviceInterface, 1), emulated::kToolsDevicePath);
  EXPECT_EQ(memberPath(kFlags, 0), emulated::kToolsDevicePath);
  (void)platform::createFile(kStalePath.c_str(), platform::kGenericReadWrite,
                             platform::kShareReadWrite, platform::kOpenExisting, 0);
  // Each memberPath call builds one set, so entry 2 belongs to the call that used kFlags.
  ASSERT_EQ(m.deviceSetCalls.size(), 3u);
  EXPECT_EQ(m.deviceSetCalls[0].flags, platform::kDigcfDeviceInterface);
  EXPECT_EQ(m.deviceSetCalls[2].flags, kFlags);
  // An open that fails is recorded too, with its error, and leaves no handle open.
  ASSERT_EQ(m.deviceOpens.size(), 1u);
  EXPECT_EQ(m.deviceOpens[0].error, 2u) << "not found";
  EXPECT_EQ(m.openHandles(), 0u);
}

TEST_F(DevicesTest, AFailingDetailQueryStillReportsTheSize) {
  // The failure is switched on before the set is built, yet enumeration still works, since the
  // fail point concerns the detail query alone.
  m.failing.insert(emulated::FailPoint::interfaceDetail);
  const Handle set = platform::setupDiGetClassDevs(kToolsInterfaceClass, kFlags);
  DeviceInterfaceData data = freshData();
  ASSERT_TRUE(platform::setupDiEnumDeviceInterfaces(set, kToolsInterfaceClass, 0, &data));
  std::uint32_t required = 0;
  EXPECT_FALSE(platform::setupDiGetDeviceInterfaceDetail(set, &data, nullptr, 0, &required));
  EXPECT_GT(required, 0u);
  std::vector<std::uint8_t> buffer(required);
  auto* detail = reinterpret_cast<DeviceInterfaceDetail*>(buffer.data());
  detail->size = platform::deviceInterfaceDetailFixedSize();
  // The size query fails in the ordinary case as well, so this second call, with a proper buffer
  // and size field, is the one that shows the injected failure.
  EXPECT_FALSE(platform::setupDiGetDeviceInterfaceDetail(set, &data, detail, required, nullptr));
  platform::setupDiDestroyDeviceInfoList(set);
}

// Which share modes let a second open through is ShareModesContract; here
// what the machine records of a refused one.
TEST_F(DevicesTest, ASharingViolationIsRecorded) {
  // A share mode of 0 claims the device for this handle alone, so the next open must fail although
  // it offers to share.
  const Handle first = platform::createFile(emulated::kToolsDevicePath, platform::kGenericReadWrite,
                                            0, platform::kOpenExisting, 0);
  ASSERT_NE(first, 0u);
  (void)platform::createFile(emulated::kToolsDevicePath, platform::kGenericReadWrite,
                             platform::kShareReadWrite, platform::kOpenExisting, 0);
  ASSERT_EQ(m.deviceOpens.size(), 2u);
  EXPECT_EQ(m.deviceOpens[0].share, 0u);
  EXPECT_EQ(m.deviceOpens[0].result, first);
  // Error 32 tells a sharing conflict from the error 2 that a path which is not there gives.
  EXPECT_EQ(m.deviceOpens[1].error, 32u);
  platform::closeHandle(first);
}

TEST_F(DevicesTest, MemoryBlocksAreCountedAndCanBeRefused) {
  void* block = platform::allocateMemory(16);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(m.memoryBlocksAllocated(), 1u);
  platform::freeMemory(block);
  // Freeing null is accepted but not counted, so one block allocated still matches one freed.
  platform::freeMemory(nullptr);
  EXPECT_EQ(m.memoryBlocksFreed(), 1u);
  m.failing.insert(emulated::FailPoint::allocation);
  EXPECT_EQ(platform::allocateMemory(16), nullptr);
  // A refused allocation does not count as one, so comparing the two counts still shows whether a
  // block has leaked.
  EXPECT_EQ(m.memoryBlocksAllocated(), 1u);
}

}  // namespace
