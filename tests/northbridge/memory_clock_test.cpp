/*
 * Plants a value in an emulated PCI register and checks how readMemoryClock turns it into a clock
 * text, a bit range and a location. The tests follow one order: take a machine from freshMachine,
 * put the register at the device of the wanted node, then call and compare the reading. Two
 * parameterized suites cover the two bit layouts and the mapping from node to device, including
 * the request bytes the driver receives. Two single tests call repeatedly on one machine, to show
 * that neither the processor's identity nor the driver handle is kept between calls.
 */
#include "northbridge/memory_clock.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>

#include "contracts/driver_requests.h"
#include "platform/emulated/machine.h"
#include "tests/northbridge/emulated_processors.h"

namespace {

using nbtest::freshMachine;
using nbtest::processorOfFamily;

// Bus 0, function 2 and offset 0x94 are fixed here and the device alone varies. Device 25 is a
// different key from device 24, so a read of the wrong device does not find the planted value.
void placeRegister(emulated::Machine& machine, std::uint8_t device, std::uint32_t value) {
  machine.pciConfig[emulated::PciAddress{0, device, 2, 0x94}] = value;
}

struct ClockCase {
  std::uint32_t revisionLevel;
  std::uint32_t raw;
  const char* valueText;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// ClockCase. std::hex sticks to the stream, which is why the decimal level is written before it.
void PrintTo(const ClockCase& c, std::ostream* out) {
  *out << "revision level " << c.revisionLevel << ", register 0x" << std::hex << c.raw;
}

class MemoryClockCodes : public ::testing::TestWithParam<ClockCase> {};

TEST_P(MemoryClockCodes, DecodesTheLayoutOfTheRevision) {
  const ClockCase& c = GetParam();
  emulated::Machine& machine = freshMachine(1, c.revisionLevel);
  // Node 1 is device 24, the place readMemoryClock(1) reads.
  placeRegister(machine, 24, c.raw);

  const RegisterReading reading = readMemoryClock(1);

  EXPECT_EQ(reading.valueText, c.valueText);
  EXPECT_EQ(reading.rawValue, c.raw);
  EXPECT_EQ(reading.bitRangeText, c.revisionLevel >= 5 ? "bits 2:0" : "bits 22:20");
  // The location is a C string, so EXPECT_STREQ compares its characters; EXPECT_EQ would compare
  // addresses.
  EXPECT_STREQ(reading.locationText, "PCI bus: 0, fn: 2, dev: 24, offset 94: ");
}

// Puts a code where the earlier layout keeps it, from bit 20 up: early(10) is 0x00A00000.
constexpr std::uint32_t early(std::uint32_t code) { return code << 20; }

// Level 15 shows that the layout holds well above 5. 0xFFFFFFF8 has bits 2:0 clear, so it must
// still read as code 0.
INSTANTIATE_TEST_SUITE_P(Revision5AndLater, MemoryClockCodes,
                         ::testing::Values(ClockCase{5, 0, "200 MHz"}, ClockCase{5, 1, "266 MHz"},
                                           ClockCase{5, 2, "333 MHz"}, ClockCase{5, 3, "400 MHz"},
                                           ClockCase{5, 4, "reserved"}, ClockCase{5, 5, "reserved"},
                                           ClockCase{5, 6, "reserved"}, ClockCase{5, 7, "reserved"},
                                           ClockCase{15, 3, "400 MHz"},
                                           // bits 23:20 say 7, bits 2:0 decide
                                           ClockCase{5, early(7) | 1, "266 MHz"},
                                           ClockCase{6, 0xFFFFFFF8, "200 MHz"}));

// Codes 8 to 10 need bit 23: a decoder taking three bits would read 8 as 0 and answer 100 MHz.
// 0x01000000 sets bit 24, just above the field, so 0x01200000 must still be code 2.
INSTANTIATE_TEST_SUITE_P(
    EarlierRevisions, MemoryClockCodes,
    ::testing::Values(ClockCase{4, early(0), "100 MHz"}, ClockCase{4, early(1), "reserved"},
                      ClockCase{4, early(2), "133 MHz"}, ClockCase{4, early(3), "reserved"},
                      ClockCase{4, early(4), "reserved"}, ClockCase{4, early(5), "166 MHz"},
                      ClockCase{4, early(6), "reserved"}, ClockCase{4, early(7), "200 MHz"},
                      ClockCase{4, early(8), "216.66 MHz"}, ClockCase{4, early(9), "233 MHz"},
                      ClockCase{4, early(10), "250 MHz"}, ClockCase{4, early(11), "reserved"},
                      ClockCase{4, early(12), "reserved"}, ClockCase{4, early(13), "reserved"},
                      ClockCase{4, early(14), "reserved"}, ClockCase{4, early(15), "reserved"},
                      ClockCase{0, early(9), "233 MHz"},
                      // bits 2:0 say 3, bits 23:20 decide
                      ClockCase{4, early(0) | 3, "100 MHz"},
                      // only the four bits count
                      ClockCase{4, 0xFF0FFFFF | early(10), "250 MHz"},
                      ClockCase{4, 0x01000000 | early(2), "133 MHz"}));

// The layout follows the processor as identified at each call, so each call
// must build its own identification.
TEST(MemoryClock, IdentifiesTheProcessorAtEveryCall) {
  emulated::Machine& machine = freshMachine(1, 5);
  // 0x00700001 gives a different clock under each layout: code 1 in bits 2:0 is 266 MHz, code 7 in
  // bits 23:20 is 200 MHz. The text therefore tells which layout was used.
  placeRegister(machine, 24, early(7) | 1);
  EXPECT_EQ(readMemoryClock(1).valueText, "266 MHz");

  // Family 6: no revision level applies, so the earlier layout.
  machine.processors[0] = processorOfFamily(6, 0);
  const RegisterReading reading = readMemoryClock(1);
  EXPECT_EQ(reading.valueText, "200 MHz");
  EXPECT_EQ(reading.bitRangeText, "bits 22:20");

  // Going back to family 15 must bring the later layout back, so nothing of the family 6 call may
  // linger.
  machine.processors[0] = processorOfFamily(0xF, 0);
  EXPECT_EQ(readMemoryClock(1).valueText, "266 MHz");
}

struct NodeCase {
  std::int32_t node;
  // The byte the driver gets, which is node + 23 modulo 256.
  std::uint8_t device;
  const char* locationText;
};

void PrintTo(const NodeCase& c, std::ostream* out) { *out << "node " << c.node; }

class MemoryClockNodes : public ::testing::TestWithParam<NodeCase> {};

TEST_P(MemoryClockNodes, ReadsTheNodesNorthbridge) {
  const NodeCase& c = GetParam();
  emulated::Machine& machine = freshMachine(1, 5);
  // The low three bits are 2, hence 333 MHz; the marked upper half shows that rawValue keeps the
  // whole register.
  placeRegister(machine, c.device, 0xABCD0002);

  const RegisterReading reading = readMemoryClock(c.node);

  EXPECT_STREQ(reading.locationText, c.locationText);
  EXPECT_EQ(reading.rawValue, 0xABCD0002u);
  EXPECT_EQ(reading.valueText, "333 MHz");

  // Other requests may be recorded beside the PCI read, so the loop picks by code and keeps the
  // last match. The pointer leads into driverRequests and must not be used after a further driver
  // call.
  const emulated::DriverRequest* pciRequest = nullptr;
  for (const auto& request : machine.driverRequests) {
    if (request.code == kReadPciConfigCode) pciRequest = &request;
  }
  ASSERT_NE(pciRequest, nullptr);
  ASSERT_GE(pciRequest->inBytes.size(), 5u);
  EXPECT_EQ(pciRequest->inBytes[0], 0);         // bus
  EXPECT_EQ(pciRequest->inBytes[1], c.device);  // device
  EXPECT_EQ(pciRequest->inBytes[2], 2);         // function
  EXPECT_EQ(pciRequest->inBytes[3], 4);         // size
  EXPECT_EQ(pciRequest->inBytes[4], 0x94);      // offset
}

INSTANTIATE_TEST_SUITE_P(
    Devices, MemoryClockNodes,
    ::testing::Values(NodeCase{1, 24, "PCI bus: 0, fn: 2, dev: 24, offset 94: "},
                      NodeCase{2, 25, "PCI bus: 0, fn: 2, dev: 25, offset 94: "},
                      NodeCase{8, 31, "PCI bus: 0, fn: 2, dev: 31, offset 94: "},
                      // The longest device numbers; the driver's device byte wraps.
                      NodeCase{INT32_MAX, 22, "PCI bus: 0, fn: 2, dev: 2147483670, offset 94: "},
                      NodeCase{INT32_MIN, 23, "PCI bus: 0, fn: 2, dev: -2147483625, offset 94: "}));

TEST(MemoryClock, OpensAndClosesOneDriverHandlePerCall) {
  emulated::Machine& machine = freshMachine(1, 5);
  // The counters add up over the calls, so both equal the call number. A handle kept open for
  // reuse would leave opened at 1 and openHandles above 0.
  for (int call = 1; call <= 3; ++call) {
    readMemoryClock(1);
    EXPECT_EQ(machine.opened(emulated::HandleKind::device), static_cast<std::uint64_t>(call));
    EXPECT_EQ(machine.closed(emulated::HandleKind::device), static_cast<std::uint64_t>(call));
    EXPECT_EQ(machine.openHandles(), 0u);
  }
}

}  // namespace
