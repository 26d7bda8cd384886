// The test driver holds clients to the exact request contract, so that a
// client that gets a code or a length wrong fails here as it would on a real
// machine instead of being served anyway.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "standins/driver/driver_install.h"
#include "tests/windows/driver/driver_log.h"

namespace {

struct ContractCase {
  const char* name;
  DWORD code;
  DWORD inLength;
  DWORD outLength;
  DWORD error;  // 0: served
};

// A known code with a wrong length is an invalid parameter, an unknown code an invalid function.
// The last three rows keep the valid MSR lengths and change one field of 0xFFF02804 each: the
// function (0xA01 becomes 0xA02), the device type, and the transfer method in the low two bits.
const ContractCase kCases[] = {
    {"msr exact", 0xFFF02804, 20, 20, 0},
    {"msr input short", 0xFFF02804, 19, 20, ERROR_INVALID_PARAMETER},
    {"msr output short", 0xFFF02804, 20, 19, ERROR_INVALID_PARAMETER},
    {"msr both long", 0xFFF02804, 24, 24, ERROR_INVALID_PARAMETER},
    {"msr with pci lengths", 0xFFF02804, 10, 10, ERROR_INVALID_PARAMETER},
    {"pci exact", 0xFFF0282C, 10, 10, 0},
    {"pci input short", 0xFFF0282C, 9, 10, ERROR_INVALID_PARAMETER},
    {"pci output long", 0xFFF0282C, 10, 12, ERROR_INVALID_PARAMETER},
    {"pci with msr lengths", 0xFFF0282C, 20, 20, ERROR_INVALID_PARAMETER},
    {"neighbouring function", 0xFFF02808, 20, 20, ERROR_INVALID_FUNCTION},
    {"other device type", 0x00222804, 20, 20, ERROR_INVALID_FUNCTION},
    {"direct transfer", 0xFFF02805, 20, 20, ERROR_INVALID_FUNCTION},
};

class DriverContract : public testing::Test {
 protected:
  void SetUp() override {
    const std::string path = toolsDevicePath();
    ASSERT_FALSE(path.empty()) << "the test driver's interface is not present";
    device = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                         FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(device, INVALID_HANDLE_VALUE) << "error " << GetLastError();
  }
  void TearDown() override {
    // TearDown also runs when SetUp failed, and then there may be no handle to close.
    if (device != INVALID_HANDLE_VALUE) CloseHandle(device);
  }
  HANDLE device = INVALID_HANDLE_VALUE;
};

TEST_F(DriverContract, ServesOnlyTheTwoCodesWithTheirExactLengths) {
  for (const ContractCase& c : kCases) {
    SCOPED_TRACE(c.name);
    // The log keeps growing across requests, so its length beforehand marks where this request's
    // entry will start.
    const std::size_t mark = readDriverLog().size();
    // A PCI request of one 32-bit register of the profile, or an MSR index.
    std::uint8_t buffer[32] = {0, 24, 2, 4, 0x94};
    if (c.code == 0xFFF02804) {
      // The index 0xC0010042, low byte first.
      const std::uint8_t msr[] = {0x42, 0x00, 0x01, 0xC0};
      std::memcpy(buffer, msr, sizeof msr);
    }
    DWORD returned = 0xDEAD;
    // One buffer serves as input and output, so the answer is laid over the request. It has 32
    // bytes, enough for the longest length in the table, 24.
    const BOOL ok = DeviceIoControl(device, c.code, buffer, c.inLength, buffer, c.outLength,
                                    &returned, nullptr);
    if (c.error == 0) {
      EXPECT_TRUE(ok) << "error " << GetLastError();
      EXPECT_EQ(returned, c.outLength);
    } else {
      EXPECT_FALSE(ok);
      EXPECT_EQ(GetLastError(), c.error);
    }
    const std::vector<LoggedRequest> requests = loggedRequests(mark);
    // Refused requests are logged too, so each case must add exactly one entry. The assertion is
    // fatal because the lines below index the first element.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].code, c.code);
    EXPECT_EQ(requests[0].inLength, c.inLength);
    EXPECT_EQ(requests[0].outLength, c.outLength);
    EXPECT_EQ(requests[0].accepted, c.error == 0);
  }
}

// The profile's register 0xA1B2C3D4: a read of 1, 2 or 4 bytes gives its low bytes, any other
// size is refused, as on the emulated machine.
TEST_F(DriverContract, APciReadIsOfOneTwoOrFourBytes) {
  struct SizeCase {
    std::uint8_t size;
    bool served;
    std::uint32_t value;
  };
  // The values are the register masked to the size: two bytes of 0xA1B2C3D4 are 0xC3D4.
  constexpr SizeCase kSizes[] = {{1, true, 0xD4}, {2, true, 0xC3D4}, {4, true, 0xA1B2C3D4},
                                 {0, false, 0},   {3, false, 0},     {5, false, 0},
                                 {255, false, 0}};
  for (const SizeCase& c : kSizes) {
    SCOPED_TRACE(static_cast<int>(c.size));
    std::uint8_t buffer[10] = {0, 24, 2, c.size, 0x94};
    DWORD returned = 0;
    const BOOL ok = DeviceIoControl(device, 0xFFF0282C, buffer, 10, buffer, 10, &returned, nullptr);
    if (c.served) {
      ASSERT_TRUE(ok) << "error " << GetLastError();
      std::uint32_t value = 0;
      // The answer starts at byte 6. All four bytes are compared, so a one-byte read must leave
      // the upper three zero.
      std::memcpy(&value, buffer + 6, sizeof value);
      EXPECT_EQ(value, c.value);
    } else {
      EXPECT_FALSE(ok);
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    }
  }
}

TEST_F(DriverContract, TheAnswerLandsAtItsOffsetsAndNothingElseChanges) {
  std::uint8_t msr[20];
  // Every byte gets a different value, 0xE0 plus its position, so that one changed or moved by the
  // driver shows up.
  for (int i = 0; i < 20; ++i) msr[i] = static_cast<std::uint8_t>(0xE0 + i);
  msr[0] = 0x42, msr[1] = 0x00, msr[2] = 0x01, msr[3] = 0xC0;
  DWORD returned = 0;
  ASSERT_TRUE(DeviceIoControl(device, 0xFFF02804, msr, 20, msr, 20, &returned, nullptr));
  // After the index come 0x12345678 at bytes 4 to 7 and 0x87654321 at 8 to 11, both low byte
  // first. Bytes 12 to 19 keep their fill, 0xEC to 0xF3, although all 20 bytes are returned.
  const std::uint8_t expectedMsr[20] = {0x42, 0x00, 0x01, 0xC0, 0x78, 0x56, 0x34, 0x12, 0x21, 0x43,
                                        0x65, 0x87, 0xEC, 0xED, 0xEE, 0xEF, 0xF0, 0xF1, 0xF2, 0xF3};
  EXPECT_EQ(std::vector<std::uint8_t>(msr, msr + 20),
            std::vector<std::uint8_t>(expectedMsr, expectedMsr + 20));

  // The 0x5A at byte 5 lies between the request and the answer and must come back unchanged.
  std::uint8_t pci[10] = {0, 24, 2, 4, 0x94, 0x5A, 0, 0, 0, 0};
  ASSERT_TRUE(DeviceIoControl(device, 0xFFF0282C, pci, 10, pci, 10, &returned, nullptr));
  const std::uint8_t expectedPci[10] = {0, 24, 2, 4, 0x94, 0x5A, 0xD4, 0xC3, 0xB2, 0xA1};
  EXPECT_EQ(std::vector<std::uint8_t>(pci, pci + 10),
            std::vector<std::uint8_t>(expectedPci, expectedPci + 10));
}

}  // namespace
