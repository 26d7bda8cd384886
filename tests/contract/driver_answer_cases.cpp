// The driver's answer to every kind of request, through the platform seam:
// the same table passes on the emulated machine and, under Wine, on the test
// EZRTools driver, so that a request gets the same answer in both places.
// The registers are those of tests/windows/driver/test.profile.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "contracts/driver_requests.h"
#include "platform/platform.h"
#include "tests/contract/driver_backend.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint32_t kMsr = 0xFFF02804;
constexpr std::uint32_t kPci = 0xFFF0282C;
// What the output buffer holds before the call: a refused request leaves it so.
constexpr std::uint8_t kUntouched = 0xEE;

struct AnswerCase {
  const char* name;
  std::uint32_t code;
  std::uint32_t inLength;
  std::uint32_t outLength;
  Bytes input;     // the first bytes of the input buffer; the rest are 0x5A
  bool answered;   // else refused: nothing returned, the output untouched
  Bytes expected;  // answered: the whole output buffer
};

// An MSR request: the index, then answer fields and extra words that must
// come back as sent where the answer does not overwrite them.
Bytes msrRequest(std::uint32_t index) {
  return {static_cast<std::uint8_t>(index),
          static_cast<std::uint8_t>(index >> 8),
          static_cast<std::uint8_t>(index >> 16),
          static_cast<std::uint8_t>(index >> 24),
          0xA0,
          0xA1,
          0xA2,
          0xA3,
          0xA4,
          0xA5,
          0xA6,
          0xA7,
          0x11,
          0x22,
          0x33,
          0x44,
          0x55,
          0x66,
          0x77,
          0x88};
}

Bytes msrAnswer(std::uint32_t index, std::uint64_t value) {
  Bytes bytes = msrRequest(index);
  for (int i = 0; i < 8; ++i) bytes[4 + i] = static_cast<std::uint8_t>(value >> (8 * i));
  return bytes;
}

// A PCI request with a reserved byte of its own and a value field to be overwritten.
Bytes pciRequest(std::uint8_t bus, std::uint8_t device, std::uint8_t function, std::uint8_t size,
                 std::uint8_t offset) {
  return {bus, device, function, size, offset, 0x3C, 0xB0, 0xB1, 0xB2, 0xB3};
}

Bytes pciAnswer(std::uint8_t bus, std::uint8_t device, std::uint8_t function, std::uint8_t size,
                std::uint8_t offset, std::uint32_t value) {
  Bytes bytes = pciRequest(bus, device, function, size, offset);
  for (int i = 0; i < 4; ++i) bytes[6 + i] = static_cast<std::uint8_t>(value >> (8 * i));
  return bytes;
}

const AnswerCase kCases[] = {
    // Registers the profile names: every byte of the value in its place.
    {"msrNamed", kMsr, 20, 20, msrRequest(0xC0010042), true,
     msrAnswer(0xC0010042, 0x8765432112345678)},
    {"msrRevision", kMsr, 20, 20, msrRequest(0xC001001E), true, msrAnswer(0xC001001E, 0x62)},
    {"pciNamed", kPci, 10, 10, pciRequest(0, 24, 2, 4, 0x94), true,
     pciAnswer(0, 24, 2, 4, 0x94, 0xA1B2C3D4)},
    {"pciNamedWord", kPci, 10, 10, pciRequest(0, 24, 2, 2, 0x94), true,
     pciAnswer(0, 24, 2, 2, 0x94, 0xC3D4)},
    {"pciNamedByte", kPci, 10, 10, pciRequest(0, 24, 2, 1, 0x94), true,
     pciAnswer(0, 24, 2, 1, 0x94, 0xD4)},
    {"pciLinkRegister", kPci, 10, 10, pciRequest(0, 24, 0, 4, 0x88), true,
     pciAnswer(0, 24, 0, 4, 0x88, 1570)},

    // Registers the profile does not name: a model-specific register reads as
    // 0, configuration space as all ones (of the bytes read).
    {"msrUnnamed", kMsr, 20, 20, msrRequest(0x10), true, msrAnswer(0x10, 0)},
    {"msrNeighbourUnnamed", kMsr, 20, 20, msrRequest(0xC0010043), true, msrAnswer(0xC0010043, 0)},
    {"pciOtherDevice", kPci, 10, 10, pciRequest(0, 25, 2, 4, 0x94), true,
     pciAnswer(0, 25, 2, 4, 0x94, 0xFFFFFFFF)},
    {"pciOtherFunction", kPci, 10, 10, pciRequest(0, 24, 3, 4, 0x94), true,
     pciAnswer(0, 24, 3, 4, 0x94, 0xFFFFFFFF)},
    {"pciOtherOffset", kPci, 10, 10, pciRequest(0, 24, 2, 4, 0x90), true,
     pciAnswer(0, 24, 2, 4, 0x90, 0xFFFFFFFF)},
    {"pciOtherBus", kPci, 10, 10, pciRequest(1, 24, 2, 4, 0x94), true,
     pciAnswer(1, 24, 2, 4, 0x94, 0xFFFFFFFF)},
    {"pciUnnamedWord", kPci, 10, 10, pciRequest(0, 25, 2, 2, 0x94), true,
     pciAnswer(0, 25, 2, 2, 0x94, 0xFFFF)},
    {"pciUnnamedByte", kPci, 10, 10, pciRequest(0, 25, 2, 1, 0x94), true,
     pciAnswer(0, 25, 2, 1, 0x94, 0xFF)},

    // Read sizes other than a byte, a word or a double word.
    {"pciSizeZero", kPci, 10, 10, pciRequest(0, 24, 2, 0, 0x94), false, {}},
    {"pciSizeThree", kPci, 10, 10, pciRequest(0, 24, 2, 3, 0x94), false, {}},
    {"pciSizeFive", kPci, 10, 10, pciRequest(0, 24, 2, 5, 0x94), false, {}},
    {"pciSizeLargest", kPci, 10, 10, pciRequest(0, 24, 2, 255, 0x94), false, {}},

    // Lengths other than the request's own, either way.
    {"msrInputShort", kMsr, 19, 20, msrRequest(0xC0010042), false, {}},
    {"msrOutputShort", kMsr, 20, 19, msrRequest(0xC0010042), false, {}},
    {"msrBothLong", kMsr, 24, 24, msrRequest(0xC0010042), false, {}},
    {"msrWithPciLengths", kMsr, 10, 10, msrRequest(0xC0010042), false, {}},
    {"pciInputShort", kPci, 9, 10, pciRequest(0, 24, 2, 4, 0x94), false, {}},
    {"pciOutputLong", kPci, 10, 12, pciRequest(0, 24, 2, 4, 0x94), false, {}},
    {"pciWithMsrLengths", kPci, 20, 20, pciRequest(0, 24, 2, 4, 0x94), false, {}},

    // Codes the driver does not serve.
    {"neighbouringFunction", 0xFFF02808, 20, 20, msrRequest(0xC0010042), false, {}},
    {"otherDeviceType", 0x00222804, 20, 20, msrRequest(0xC0010042), false, {}},
    {"msrDirectTransfer", 0xFFF02805, 20, 20, msrRequest(0xC0010042), false, {}},
    {"pciDirectTransfer", 0xFFF0282D, 10, 10, pciRequest(0, 24, 2, 4, 0x94), false, {}},
};

// Cases are named by their name alone in the test list.
void PrintTo(const AnswerCase& c, std::ostream* out) { *out << c.name; }

class DriverAnswer : public ::testing::TestWithParam<AnswerCase> {
 protected:
  void SetUp() override {
    std::string reason;
    ASSERT_TRUE(driver_contract::serveProfile(driver_contract::casesProfilePath(), &reason))
        << reason;
    device = openDevice();
    ASSERT_NE(device, platform::kNoHandle) << "the driver's device does not open";
  }
  void TearDown() override {
    if (device != platform::kNoHandle) platform::closeHandle(device);
    driver_contract::tearDown();
  }

  // The driver client's open sequence: the first present interface of the class.
  static platform::Handle openDevice() {
    const platform::Handle set = platform::setupDiGetClassDevs(
        kToolsInterfaceClass, platform::kDigcfPresent | platform::kDigcfDeviceInterface);
    if (set == platform::kNoHandle) return platform::kNoHandle;
    platform::DeviceInterfaceData data{};
    data.size = sizeof data;
    std::string path;
    if (platform::setupDiEnumDeviceInterfaces(set, kToolsInterfaceClass, 0, &data)) {
      std::uint32_t required = 0;
      platform::setupDiGetDeviceInterfaceDetail(set, &data, nullptr, 0, &required);
      std::vector<std::uint8_t> storage(required + 8, 0);
      auto* detail = reinterpret_cast<platform::DeviceInterfaceDetail*>(storage.data());
      detail->size = platform::deviceInterfaceDetailFixedSize();
      if (platform::setupDiGetDeviceInterfaceDetail(set, &data, detail, required, nullptr))
        path = detail->devicePath;
    }
    platform::setupDiDestroyDeviceInfoList(set);
    if (path.empty()) return platform::kNoHandle;
    return platform::createFile(path.c_str(), platform::kGenericReadWrite,
                                platform::kShareReadWrite, platform::kOpenExisting, 0);
  }

  platform::Handle device = platform::kNoHandle;
};

// Input and output in buffers of their own, so that what the driver wrote
// and what the system copied back can be told from the input.
TEST_P(DriverAnswer, IsTheContractsAnswer) {
  const AnswerCase& c = GetParam();
  Bytes input(32, 0x5A);
  std::copy(c.input.begin(), c.input.end(), input.begin());
  const Bytes sent = input;
  Bytes output(32, kUntouched);
  std::uint32_t returned = 0xDEAD;

  const bool answered = platform::deviceIoControl(device, c.code, input.data(), c.inLength,
                                                  output.data(), c.outLength, &returned);
  const std::uint32_t error = driver_contract::lastRequestError();

  EXPECT_EQ(answered, c.answered);
  // A code the driver does not serve is an invalid function (1); one it
  // serves, with lengths or a size it does not take, an invalid parameter (87).
  if (!c.answered) {
    EXPECT_EQ(error, c.code == kMsr || c.code == kPci ? 87u : 1u);
  }
  EXPECT_EQ(input, sent) << "the input buffer is the caller's: only the system's copy changes";
  if (c.answered) {
    EXPECT_EQ(returned, c.outLength);
    EXPECT_EQ(Bytes(output.begin(), output.begin() + c.outLength), c.expected);
  } else {
    EXPECT_EQ(returned, 0u);
    EXPECT_EQ(Bytes(output.begin(), output.begin() + c.outLength), Bytes(c.outLength, kUntouched));
  }
  EXPECT_EQ(Bytes(output.begin() + c.outLength, output.end()),
            Bytes(output.size() - c.outLength, kUntouched))
      << "nothing is written past the output length";
}

INSTANTIATE_TEST_SUITE_P(Requests, DriverAnswer, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<AnswerCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
