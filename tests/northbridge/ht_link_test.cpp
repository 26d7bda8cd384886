/*
 * Checks readHtLink from both ends: the texts and raw value it returns, and the PCI request that
 * reaches the emulated driver. Each test takes a fresh machine, places register values in its PCI
 * configuration space and then asks a new HtLinkCodeTable. The first group varies link and
 * selector with fixed codes, the second walks through the codes of each field on link 0, and the
 * last changes families and processor counts to see when the driver is left alone. Nodes count
 * from 1: node 1 is device 24 and processors[0], node 2 is device 25 and processors[1].
 */
#include "northbridge/ht_link.h"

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

constexpr std::uint8_t kNode1Device = 24;

// Input width code at bits 26:24, output width at 30:28, frequency at 11:8;
// every other bit is set so that a wrong mask shows.
constexpr std::uint32_t linkRegister(std::uint32_t inWidth, std::uint32_t outWidth,
                                     std::uint32_t frequency) {
  // Clearing the three fields leaves 0x88FFF0FF. With codes 3, 5 and 6 the result is 0xDBFFF6FF.
  // Widths must be 0 to 7 and the frequency 0 to 15, because a larger code would spill into bits
  // outside its field.
  constexpr std::uint32_t kOtherBits = ~((7u << 24) | (7u << 28) | (0xFu << 8));
  return kOtherBits | inWidth << 24 | outWidth << 28 | frequency << 8;
}

void placeRegister(emulated::Machine& machine, std::uint8_t device, std::uint8_t offset,
                   std::uint32_t value) {
  // Bus and function stay 0, the only ones these tests read from. A second value for the same
  // device and offset replaces the first.
  machine.pciConfig[emulated::PciAddress{0, device, 0, offset}] = value;
}

// Skips requests with other codes and returns null if no PCI read was made. The pointer leads into
// the machine's own list, so use it before another reading or a fresh machine changes that list.
const emulated::DriverRequest* lastPciRequest(const emulated::Machine& machine) {
  const emulated::DriverRequest* found = nullptr;
  for (const auto& request : machine.driverRequests) {
    if (request.code == kReadPciConfigCode) found = &request;
  }
  return found;
}

// ---- Which register and which bits -----------------------------------------

struct FieldCase {
  const char* name;
  // Links 0 and 1 have registers of their own; any other number tested, such as 5 or -1, reads
  // those of link 2.
  std::int32_t link;
  // 0 asks for the input width and 2 for the frequency. 1 asks for the output width, and so do the
  // other values tested, 3 and -1.
  std::int32_t selector;
  std::uint8_t offset;
  // The offset as it stands in the location text: lower-case hex without a prefix.
  const char* offsetText;
  const char* bitRangeText;
  const char* valueText;  // of linkRegister(3, 5, 6): in 32 bits, out 4 bits, 1000 MHz
};

void PrintTo(const FieldCase& c, std::ostream* out) { *out << c.name; }

class HtLinkFields : public ::testing::TestWithParam<FieldCase> {};

TEST_P(HtLinkFields, ReadsTheRegisterOfTheLinkAndSelector) {
  const FieldCase& c = GetParam();
  emulated::Machine& machine = freshMachine();
  // Three different codes with three different texts, so decoding the wrong field shows in
  // valueText.
  const std::uint32_t value = linkRegister(3, 5, 6);
  // Every candidate register holds a different value: only the right one
  // gives the expected raw value.
  for (std::uint8_t offset : {0x84, 0x88, 0xA4, 0xA8, 0xC4, 0xC8}) {
    placeRegister(machine, kNode1Device, offset, offset == c.offset ? value : offset);
  }

  const RegisterReading reading = HtLinkCodeTable().readHtLink(1, c.link, c.selector);

  // The raw value is the whole register, not the selected field cut out of it.
  EXPECT_EQ(reading.rawValue, value);
  EXPECT_EQ(reading.locationText,
            std::string("PCI bus: 0, fn: 0, dev: 24, offset ") + c.offsetText + ": ");
  EXPECT_EQ(reading.bitRangeText, c.bitRangeText);
  EXPECT_EQ(reading.valueText, c.valueText);

  const emulated::DriverRequest* request = lastPciRequest(machine);
  ASSERT_NE(request, nullptr);
  // Stops the test here if the request is too short, before the five bytes are indexed.
  ASSERT_GE(request->inBytes.size(), 5u);
  EXPECT_EQ(request->inBytes[0], 0);             // bus
  EXPECT_EQ(request->inBytes[1], kNode1Device);  // device
  EXPECT_EQ(request->inBytes[2], 0);             // function
  EXPECT_EQ(request->inBytes[3], 4);             // size
  EXPECT_EQ(request->inBytes[4], c.offset);
}

constexpr const char* kIn = "bits 26:24";
constexpr const char* kOut = "bits 30:28";
constexpr const char* kFreq = "bits 11:8";

// Width registers start at 0x84 and step by 0x20 for each link; the frequency register lies 4
// above. Link 1 thus has its widths at 0xA4 and its frequency at 0xA8. The last cases pin down
// what numbers outside the normal range do: link -1 with selector 2 reads 0xC8, and selector -1 on
// link 0 reads the output width at 0x84.
INSTANTIATE_TEST_SUITE_P(
    LinksAndSelectors, HtLinkFields,
    ::testing::Values(FieldCase{"Link0In", 0, 0, 0x84, "84", kIn, "32 bits"},
                      FieldCase{"Link0Out", 0, 1, 0x84, "84", kOut, "4 bits"},
                      FieldCase{"Link0Freq", 0, 2, 0x88, "88", kFreq, "1000 MHz"},
                      FieldCase{"Link0Sel3", 0, 3, 0x84, "84", kOut, "4 bits"},
                      FieldCase{"Link1In", 1, 0, 0xA4, "a4", kIn, "32 bits"},
                      FieldCase{"Link1Out", 1, 1, 0xA4, "a4", kOut, "4 bits"},
                      FieldCase{"Link1Freq", 1, 2, 0xA8, "a8", kFreq, "1000 MHz"},
                      FieldCase{"Link1Sel3", 1, 3, 0xA4, "a4", kOut, "4 bits"},
                      FieldCase{"Link2In", 2, 0, 0xC4, "c4", kIn, "32 bits"},
                      FieldCase{"Link2Out", 2, 1, 0xC4, "c4", kOut, "4 bits"},
                      FieldCase{"Link2Freq", 2, 2, 0xC8, "c8", kFreq, "1000 MHz"},
                      FieldCase{"Link2Sel3", 2, 3, 0xC4, "c4", kOut, "4 bits"},
                      FieldCase{"Link5In", 5, 0, 0xC4, "c4", kIn, "32 bits"},
                      FieldCase{"Link5Freq", 5, 2, 0xC8, "c8", kFreq, "1000 MHz"},
                      FieldCase{"Link5Sel3", 5, 3, 0xC4, "c4", kOut, "4 bits"},
                      FieldCase{"LinkMinus1Out", -1, 1, 0xC4, "c4", kOut, "4 bits"},
                      FieldCase{"LinkMinus1Freq", -1, 2, 0xC8, "c8", kFreq, "1000 MHz"},
                      FieldCase{"Link0SelMinus1", 0, -1, 0x84, "84", kOut, "4 bits"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Every code's text ------------------------------------------------------

struct CodeCase {
  std::int32_t selector;
  std::uint32_t code;
  const char* valueText;
};

void PrintTo(const CodeCase& c, std::ostream* out) {
  *out << "selector " << c.selector << ", code " << c.code;
}

class HtLinkCodes : public ::testing::TestWithParam<CodeCase> {};

TEST_P(HtLinkCodes, NamesTheCode) {
  const CodeCase& c = GetParam();
  emulated::Machine& machine = freshMachine();
  // The other fields hold a different code, so only the selected one counts.
  const std::uint32_t other = c.code == 0 ? 1 : 0;
  std::uint32_t value = 0;
  // Puts the code under test in the selected field and `other` in the remaining two. For selector
  // 2 and code 6 the register becomes 0x88FFF6FF, with both widths 0. The default branch is
  // selector 2, the only other one the suites below use.
  switch (c.selector) {
    case 0:
      value = linkRegister(c.code, other, other);
      break;
    case 1:
      value = linkRegister(other, c.code, other);
      break;
    default:
      value = linkRegister(other, other, c.code);
      break;
  }
  // Both widths share the register at 0x84, while the frequency has its own at 0x88.
  placeRegister(machine, kNode1Device, c.selector == 2 ? 0x88 : 0x84, value);

  EXPECT_EQ(HtLinkCodeTable().readHtLink(1, 0, c.selector).valueText, c.valueText);
}

// Covers all sixteen values of the four-bit field. The speeds follow no formula: 4 is 600 MHz, 5
// is 800 MHz, and 15 drops to 100 MHz, below code 0. Codes without a speed must still give a text,
// "Reserved".
INSTANTIATE_TEST_SUITE_P(Frequency, HtLinkCodes,
                         ::testing::Values(CodeCase{2, 0, "200 MHz"}, CodeCase{2, 1, "Reserved"},
                                           CodeCase{2, 2, "400 MHz"}, CodeCase{2, 3, "Reserved"},
                                           CodeCase{2, 4, "600 MHz"}, CodeCase{2, 5, "800 MHz"},
                                           CodeCase{2, 6, "1000 MHz"}, CodeCase{2, 7, "Reserved"},
                                           CodeCase{2, 8, "Reserved"}, CodeCase{2, 9, "Reserved"},
                                           CodeCase{2, 10, "Reserved"}, CodeCase{2, 11, "Reserved"},
                                           CodeCase{2, 12, "Reserved"}, CodeCase{2, 13, "Reserved"},
                                           CodeCase{2, 14, "Reserved"},
                                           CodeCase{2, 15, "100 MHz"}));

// Width codes do not rise with the width either: 3 is 32 bits, but 4 is 2 bits and 5 is 4 bits.
// Code 7 reports an unconnected link instead of a width.
INSTANTIATE_TEST_SUITE_P(InputWidth, HtLinkCodes,
                         ::testing::Values(CodeCase{0, 0, "8 bits"}, CodeCase{0, 1, "16 bits"},
                                           CodeCase{0, 2, "Reserved"}, CodeCase{0, 3, "32 bits"},
                                           CodeCase{0, 4, "2 bits"}, CodeCase{0, 5, "4 bits"},
                                           CodeCase{0, 6, "Reserved"},
                                           CodeCase{0, 7, "Link physically not connected"}));

// The same texts as for the input width, tested again because this code comes from bits 30:28 and
// not 26:24.
INSTANTIATE_TEST_SUITE_P(OutputWidth, HtLinkCodes,
                         ::testing::Values(CodeCase{1, 0, "8 bits"}, CodeCase{1, 1, "16 bits"},
                                           CodeCase{1, 2, "Reserved"}, CodeCase{1, 3, "32 bits"},
                                           CodeCase{1, 4, "2 bits"}, CodeCase{1, 5, "4 bits"},
                                           CodeCase{1, 6, "Reserved"},
                                           CodeCase{1, 7, "Link physically not connected"}));

// ---- The family check --------------------------------------------------------

void expectNotSupported(const RegisterReading& reading) {
  // The other fields must be empty as well, so a caller cannot take a refused reading for a partly
  // filled one.
  EXPECT_EQ(reading.valueText, "Not supported");
  EXPECT_STREQ(reading.locationText, "");
  EXPECT_EQ(reading.bitRangeText, "");
  EXPECT_EQ(reading.rawValue, 0u);
}

TEST(HtLinkFamily, BelowFamily0FAnswersNotSupportedWithoutTheDriver) {
  for (std::uint32_t base : {0xEu, 6u, 0u}) {
    SCOPED_TRACE(base);
    // A new machine for each family, so the handle and request counts below start from zero.
    emulated::Machine& machine = freshMachine();
    machine.processors[0] = processorOfFamily(base, 0);
    // A readable register with a valid frequency is in place, so the refusal can only come from
    // the family check.
    placeRegister(machine, kNode1Device, 0x88, linkRegister(3, 3, 6));

    expectNotSupported(HtLinkCodeTable().readHtLink(1, 0, 2));
    EXPECT_EQ(machine.opened(emulated::HandleKind::device), 0u);
    EXPECT_TRUE(machine.driverRequests.empty());
  }
}

TEST(HtLinkFamily, Families15And16ReadTheRegisterWithOneDriverHandle) {
  for (std::uint32_t extended : {0u, 1u}) {
    SCOPED_TRACE(extended);
    emulated::Machine& machine = freshMachine();
    // The extended family adds to base family 0Fh: 15 + 0 is family 15, 15 + 1 is family 16.
    machine.processors[0] = processorOfFamily(0xF, extended);
    placeRegister(machine, kNode1Device, 0x88, linkRegister(3, 3, 6));

    const RegisterReading reading = HtLinkCodeTable().readHtLink(1, 0, 2);
    EXPECT_EQ(reading.valueText, "1000 MHz");
    // One handle serves the whole reading and is closed again before readHtLink returns.
    EXPECT_EQ(machine.opened(emulated::HandleKind::device), 1u);
    EXPECT_EQ(machine.closed(emulated::HandleKind::device), 1u);
    EXPECT_EQ(machine.openHandles(), 0u);
  }
}

TEST(HtLinkFamily, Node2OnOneProcessorIsNotSupported) {
  emulated::Machine& machine = freshMachine(1);
  // Device 25 does hold a valid register, so it is the missing second processor that makes node 2
  // unsupported.
  placeRegister(machine, 25, 0x88, linkRegister(3, 3, 6));
  expectNotSupported(HtLinkCodeTable().readHtLink(2, 0, 2));
  EXPECT_EQ(machine.opened(emulated::HandleKind::device), 0u);
}

// The node number is also the processor asked about.
TEST(HtLinkFamily, NodeNumberNamesBothDeviceAndProcessor) {
  emulated::Machine& machine = freshMachine(2);
  // Only the first processor is too old. Node 1 must be refused although processor 2 would pass,
  // and node 2 must be read although processor 1 would not.
  machine.processors[0] = processorOfFamily(0xE, 0);
  machine.processors[1] = processorOfFamily(0xF, 0);
  // The two devices hold different frequencies, 100 MHz here and 800 MHz on device 25, so reading
  // the wrong node's register would show in the text.
  placeRegister(machine, 24, 0x88, linkRegister(0, 0, 15));
  placeRegister(machine, 25, 0x88, linkRegister(0, 0, 5));

  expectNotSupported(HtLinkCodeTable().readHtLink(1, 0, 2));

  const RegisterReading reading = HtLinkCodeTable().readHtLink(2, 0, 2);
  EXPECT_EQ(reading.valueText, "800 MHz");
  EXPECT_STREQ(reading.locationText, "PCI bus: 0, fn: 0, dev: 25, offset 88: ");
}

}  // namespace
