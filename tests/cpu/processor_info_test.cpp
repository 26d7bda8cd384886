#include "cpu/processor_info.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "cpu/cpuid.h"
#include "hw/tools_driver.h"
#include "platform/emulated/machine.h"
#include "tests/cpu/cpu_fixture.h"

namespace {

using test_support::ProcessorSetup;
using test_support::putProcessor;

// Holds the current codes: the multiplier code in the low six bits, the voltage code in the six
// bits starting at bit 32.
constexpr std::uint32_t kPowerStateMsr = 0xC0010042;
// The revision level starts at bit 4, so 0x4F is level 4 and 0x5F is level 5.
constexpr std::uint32_t kRevisionMsr = 0xC001001E;

enum class Class { desktop, smallFormFactor, mobile };

class ProcessorInfoTest : public cpu_test::FreshMachine<> {
 protected:
  // The MSR indices of the requests since `from`, in order.
  static std::vector<std::uint32_t> msrReads(std::size_t from = 0) {
    std::vector<std::uint32_t> indices;
    const auto& requests = emulated::machine().driverRequests;
    // Passing the request count taken before a call as the starting index limits the result to
    // what that call requested.
    for (std::size_t i = from; i < requests.size(); ++i) {
      const auto& in = requests[i].inBytes;
      // Any other kind of driver request fails the calling test, even if that test only wanted the
      // indices.
      EXPECT_EQ(requests[i].code, 0xFFF02804u);
      // A request too short to hold an index is left out, which also keeps the byte accesses below
      // within bounds.
      if (in.size() < 4) continue;
      // Joins four bytes, lowest first: 42 00 01 C0 becomes 0xC0010042. Each byte is widened to
      // unsigned before its shift, so the top one cannot run into a sign bit.
      indices.push_back(std::uint32_t{in[0]} | std::uint32_t{in[1]} << 8 |
                        std::uint32_t{in[2]} << 16 | std::uint32_t{in[3]} << 24);
    }
    return indices;
  }
};

// Turns the three flags into one value. It must not be used where no class is expected, as for
// another vendor or without CPUID, because a sum other than 1 fails the test; such tests add up
// the flags themselves.
Class classOf(const ProcessorInfo& info) {
  EXPECT_EQ(info.desktop + info.smallFormFactor + info.mobile, 1) << "exactly one class";
  if (info.mobile) return Class::mobile;
  if (info.smallFormFactor) return Class::smallFormFactor;
  return Class::desktop;
}

// ---- Resulting choices, one case per kind of processor

struct ChoiceCase {
  const char* name;
  ProcessorSetup setup;
  bool family0F;
  Class expectedClass;
  // Null for desktops, which get a multiplier table but no voltage table.
  VoltageTable volts;
  MultiplierTable multipliers;
  std::uint8_t subtractTenthVolt;
};

void PrintTo(const ChoiceCase& c, std::ostream* os) { *os << c.name; }

// Only the revision changes: the defaults of ProcessorSetup already describe a mobile family 0Fh
// processor, with a maximum code whose multiplier is above that of the start code.
ProcessorSetup mobile0F(std::uint32_t revision) {
  ProcessorSetup s;
  s.revisionLevel = revision;
  return s;
}
// Two things make this the small form factor class: the flag 0x2 is set, and the start and maximum
// codes are equal.
ProcessorSetup sff0F(std::uint32_t revision) {
  ProcessorSetup s;
  s.revisionLevel = revision;
  s.powerFlags = 0x2;
  s.startCode = s.maximumCode = 10;
  return s;
}
// Flag 0x2 is clear, which is enough for desktop although the two codes still differ.
ProcessorSetup desktop0F(std::uint32_t revision) {
  ProcessorSetup s;
  s.revisionLevel = revision;
  s.powerFlags = 0x1;
  return s;
}
// Takes the setup by value and returns the changed copy, so the helpers can be nested in a case
// without affecting one another.
ProcessorSetup withBrandBits(ProcessorSetup s, std::uint32_t extEbx, std::uint32_t leaf1Ebx) {
  s.extLeaf1Ebx = extEbx;
  s.leaf1Ebx = leaf1Ebx;
  return s;
}
ProcessorSetup otherFamily(ProcessorSetup s) {
  // Base family 6 with no extended family, so the sum is not 15. The value is also above 0x660,
  // below which a processor would be taken for a desktop whatever its flags.
  s.signature = 0x00000681;
  // multipliersDefault: code 2 is 12.0, code 4 is 5.0
  if (s.startCode != s.maximumCode) {
    // The default table is not in ascending order, so the lower code 2 is the faster one here:
    // 12.0 against 5.0 keeps a mobile processor mobile. Setups with equal codes are left alone, as
    // they stay equal in any table.
    s.startCode = 4;
    s.maximumCode = 2;
  }
  return s;
}

class IdentifyChoice : public ProcessorInfoTest,
                       public ::testing::WithParamInterface<ChoiceCase> {};

TEST_P(IdentifyChoice, ChoosesTheClassAndTables) {
  const ChoiceCase& c = GetParam();
  // Must precede the construction below, which reads the planted leaves and registers at once.
  putProcessor(c.setup);
  ToolsDriver driver;
  ProcessorInfo info(&driver);

  EXPECT_EQ(info.isFamily0F(), c.family0F);
  EXPECT_EQ(classOf(info), c.expectedClass);
  // Compares addresses, not contents. The mobile and small form factor tables of family 0Fh hold
  // the same values, so only the address tells which one was chosen.
  EXPECT_EQ(currentVoltageTable(), c.volts);
  EXPECT_EQ(currentMultiplierTable(), c.multipliers);
  // Widened to int so that a failure prints a number instead of a character.
  EXPECT_EQ(int{info.subtractTenthVolt}, int{c.subtractTenthVolt});
  EXPECT_STREQ(info.vendor, "AuthenticEZR");
  EXPECT_EQ(info.signature, c.setup.signature);
  EXPECT_EQ(info.leaf1Ebx, c.setup.leaf1Ebx);
  EXPECT_EQ(info.extLeaf1Ebx, c.setup.extLeaf1Ebx);
  EXPECT_EQ(info.powerFlags, c.setup.powerFlags);
}

// Within family 0Fh, level 6 and up gets half steps, and level 5 and up gets the revision 5
// voltages. The tenth is taken off only below level 5 or in other families, never for desktops,
// and needs a matching brand value with a zero brand-id byte. Bits outside 0xFC0 of the brand
// value do not count: 0xFFFFF8FF is treated as 0x8C0 and 0xFFFFF77F as 0x740.
INSTANTIATE_TEST_SUITE_P(
    Rows, IdentifyChoice,
    ::testing::Values(
        ChoiceCase{"Rev6Mobile", mobile0F(6), true, Class::mobile, volts0FRevision5.data(),
                   multipliers0FHalfSteps.data(), 0},
        ChoiceCase{"Rev7Sff", sff0F(7), true, Class::smallFormFactor, volts0FRevision5.data(),
                   multipliers0FHalfSteps.data(), 0},
        ChoiceCase{"Rev5Mobile", mobile0F(5), true, Class::mobile, volts0FRevision5.data(),
                   multipliers0FWholeSteps.data(), 0},
        ChoiceCase{"Rev5Sff", sff0F(5), true, Class::smallFormFactor, volts0FRevision5.data(),
                   multipliers0FWholeSteps.data(), 0},
        ChoiceCase{"Rev5BrandBitsNoTenthOff", withBrandBits(mobile0F(5), 0x240, 0x00010800), true,
                   Class::mobile, volts0FRevision5.data(), multipliers0FWholeSteps.data(), 0},
        ChoiceCase{"Rev4Mobile", mobile0F(4), true, Class::mobile, volts0FMobile.data(),
                   multipliers0FWholeSteps.data(), 0},
        ChoiceCase{"Rev4MobileBrand240", withBrandBits(mobile0F(4), 0x240, 0x00010800), true,
                   Class::mobile, volts0FMobile.data(), multipliers0FWholeSteps.data(), 1},
        ChoiceCase{"Rev4MobileBrand8C0OtherBitsSet",
                   withBrandBits(mobile0F(4), 0xFFFFF8FF, 0x00010800), true, Class::mobile,
                   volts0FMobile.data(), multipliers0FWholeSteps.data(), 1},
        ChoiceCase{"Rev4MobileBrandIdNotZero", withBrandBits(mobile0F(4), 0x240, 0x00010801), true,
                   Class::mobile, volts0FMobile.data(), multipliers0FWholeSteps.data(), 0},
        ChoiceCase{"Rev4MobileBrand740IsNotFor0F", withBrandBits(mobile0F(4), 0x740, 0), true,
                   Class::mobile, volts0FMobile.data(), multipliers0FWholeSteps.data(), 0},
        ChoiceCase{"Rev3Sff", sff0F(3), true, Class::smallFormFactor, volts0FSff.data(),
                   multipliers0FWholeSteps.data(), 0},
        ChoiceCase{"Rev0SffBrand780", withBrandBits(sff0F(0), 0x780, 0x00020000), true,
                   Class::smallFormFactor, volts0FSff.data(), multipliers0FWholeSteps.data(), 1},
        ChoiceCase{"Rev6Desktop", desktop0F(6), true, Class::desktop, nullptr,
                   multipliers0FHalfSteps.data(), 0},
        ChoiceCase{"Rev4DesktopBrandBits", withBrandBits(desktop0F(4), 0x240, 0), true,
                   Class::desktop, nullptr, multipliers0FWholeSteps.data(), 0},
        ChoiceCase{"OtherMobile", otherFamily(mobile0F(6)), false, Class::mobile,
                   voltsOtherMobile.data(), multipliersDefault.data(), 0},
        ChoiceCase{"OtherMobileBrand740", withBrandBits(otherFamily(mobile0F(6)), 0x740, 0), false,
                   Class::mobile, voltsOtherMobile.data(), multipliersDefault.data(), 1},
        // The brand-id byte is the low 8 bits of leaf 1's ebx: only it must be 0.
        ChoiceCase{"OtherMobileBrand740BrandIdNotZero",
                   withBrandBits(otherFamily(mobile0F(6)), 0x740, 0x00010801), false, Class::mobile,
                   voltsOtherMobile.data(), multipliersDefault.data(), 0},
        ChoiceCase{"OtherMobileBrand740BrandIdTopBitSet",
                   withBrandBits(otherFamily(mobile0F(6)), 0x740, 0x00000080), false, Class::mobile,
                   voltsOtherMobile.data(), multipliersDefault.data(), 0},
        ChoiceCase{"OtherMobileBrand740HigherBytesSet",
                   withBrandBits(otherFamily(mobile0F(6)), 0x740, 0xFFFFFF00), false, Class::mobile,
                   voltsOtherMobile.data(), multipliersDefault.data(), 1},
        ChoiceCase{"OtherMobileBrand740OtherBitsSet",
                   withBrandBits(otherFamily(mobile0F(6)), 0xFFFFF77F, 0), false, Class::mobile,
                   voltsOtherMobile.data(), multipliersDefault.data(), 1},
        ChoiceCase{"OtherSff", otherFamily(sff0F(6)), false, Class::smallFormFactor,
                   voltsOtherSff.data(), multipliersDefault.data(), 0},
        ChoiceCase{"OtherSffBrand740", withBrandBits(otherFamily(sff0F(6)), 0x740, 0), false,
                   Class::smallFormFactor, voltsOtherSff.data(), multipliersDefault.data(), 1},
        ChoiceCase{"OtherSffBrand240IsNotForOthers", withBrandBits(otherFamily(sff0F(6)), 0x240, 0),
                   false, Class::smallFormFactor, voltsOtherSff.data(), multipliersDefault.data(),
                   0},
        ChoiceCase{"OtherDesktop", otherFamily(desktop0F(6)), false, Class::desktop, nullptr,
                   multipliersDefault.data(), 0}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Family: the sum of extended and base family must be exactly 15

struct FamilyCase {
  std::uint32_t signature;
  bool family0F;
};

// Prints the signature in hex, the form in which its family fields can be read off.
void PrintTo(const FamilyCase& c, std::ostream* os) {
  *os << "signature 0x" << std::hex << c.signature;
}

class FamilySum : public ProcessorInfoTest, public ::testing::WithParamInterface<FamilyCase> {};

TEST_P(FamilySum, IsFifteenExactly) {
  // A desktop keeps the start and maximum codes out of the result, so the signature alone decides.
  // Level 6 makes the two possible multiplier tables differ.
  ProcessorSetup s = desktop0F(6);
  s.signature = GetParam().signature;
  putProcessor(s);
  ToolsDriver driver;
  ProcessorInfo info(&driver);
  EXPECT_EQ(info.isFamily0F(), GetParam().family0F);
  // The chosen table confirms the answer of isFamily0F through its effect on identification.
  EXPECT_EQ(currentMultiplierTable(),
            GetParam().family0F ? multipliers0FHalfSteps.data() : multipliersDefault.data());
}

// The base family is bits 8-11 and the extended family bits 20-27. The last two cases would
// wrongly reach 15 if bit 27 were dropped: 0x08900600 is 137 + 6, but without that bit it would be
// 9 + 6. Likewise, 0x000F0FFF shows that bits 16-19 take no part in the sum.
INSTANTIATE_TEST_SUITE_P(Signatures, FamilySum,
                         ::testing::Values(FamilyCase{0x00000F00, true},   // 0Fh + 0
                                           FamilyCase{0x000F0FFF, true},   // any model, stepping
                                           FamilyCase{0x00100F00, false},  // 0Fh + 1 = 16
                                           FamilyCase{0x00000600, false},  // 6
                                           FamilyCase{0x00900600, true},   // 6 + 9
                                           FamilyCase{0x0FF00F00, false},
                                           // Bit 27 belongs to the field: 80h + 0Fh, 89h + 6.
                                           FamilyCase{0x08000F00, false},
                                           FamilyCase{0x08900600, false}));

// ---- Classification

struct ClassCase {
  const char* name;
  std::uint32_t signature;
  // Bit 0x2 stands for multiplier control and bit 0x4 for voltage control; mobile needs both.
  std::uint32_t powerFlags;
  // Decides which multiplier table the codes below are compared through, and so can change the
  // class.
  std::uint32_t revisionLevel;
  std::uint32_t startCode;
  std::uint32_t maximumCode;
  Class expected;
};

void PrintTo(const ClassCase& c, std::ostream* os) { *os << c.name; }

class Classification : public ProcessorInfoTest, public ::testing::WithParamInterface<ClassCase> {};

// The class depends on multipliers looked up in the table just chosen, not on the raw codes, so
// the signature and revision level matter as much as the flags.
TEST_P(Classification, SortsByPowerFlagsAndCodes) {
  const ClassCase& c = GetParam();
  ProcessorSetup s;
  s.signature = c.signature;
  s.powerFlags = c.powerFlags;
  s.revisionLevel = c.revisionLevel;
  s.startCode = c.startCode;
  s.maximumCode = c.maximumCode;
  putProcessor(s);
  ToolsDriver driver;
  ProcessorInfo info(&driver);
  EXPECT_EQ(classOf(info), c.expected);
}

// Code 50 lies past the table and gives -1.0, which is below the 4.0 of code 0, so the higher raw
// code does not make it mobile. The two threshold cases use the default table, where code 2 is
// 12.0 and code 4 is 5.0; they differ only in the signature, 0x660 against 0x65F.
INSTANTIATE_TEST_SUITE_P(
    Cases, Classification,
    ::testing::Values(
        // half steps: 11.0 against 4.0
        ClassCase{"HigherMaximumIsMobile", 0x00000F48, 0x6, 6, 0, 14, Class::mobile},
        // whole steps: -2.0 against 5.0, and the codes differ
        ClassCase{"OddMaximumIsDesktop", 0x00000F48, 0x6, 4, 2, 13, Class::desktop},
        ClassCase{"MaximumBelowStartIsDesktop", 0x00000F48, 0x6, 6, 14, 0, Class::desktop},
        ClassCase{"EqualCodesIsSff", 0x00000F48, 0x2, 6, 10, 10, Class::smallFormFactor},
        ClassCase{"EqualCodesWithVidControlIsSff", 0x00000F48, 0x6, 6, 10, 10,
                  Class::smallFormFactor},
        ClassCase{"NoVidControlIsNotMobile", 0x00000F48, 0x2, 6, 0, 14, Class::desktop},
        ClassCase{"NoFidControlIsDesktop", 0x00000F48, 0x5, 6, 0, 14, Class::desktop},
        ClassCase{"MaximumPastTheTableIsDesktop", 0x00000F48, 0x6, 6, 0, 50, Class::desktop},
        ClassCase{"SignatureAtThresholdIsClassified", 0x00000660, 0x6, 0, 4, 2, Class::mobile},
        ClassCase{"SignatureBelowThresholdIsDesktop", 0x0000065F, 0x6, 0, 4, 2, Class::desktop}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Register reads: which ones, and how many

struct ReadsCase {
  const char* name;
  ProcessorSetup setup;
  // The order counts as well as the number, because the whole list is compared.
  std::vector<std::uint32_t> identifyReads;
  std::size_t readsPerCodeCall;       // currentFidCode / currentVidCode
  std::size_t readsPerRevisionCheck;  // revisionLevelAtLeast5
};

void PrintTo(const ReadsCase& c, std::ostream* os) { *os << c.name; }

class RegisterReads : public ProcessorInfoTest, public ::testing::WithParamInterface<ReadsCase> {};

TEST_P(RegisterReads, AreFreshAndOnlyWhereNeeded) {
  const ReadsCase& c = GetParam();
  putProcessor(c.setup);
  ToolsDriver driver;
  ProcessorInfo info(&driver);
  // Nothing has been called on the object yet, so these are the reads made by construction alone.
  EXPECT_EQ(msrReads(), c.identifyReads);

  // The second round shows that nothing is cached: each call has to read the register again, even
  // when the value has not changed.
  for (int call = 0; call < 2; ++call) {
    std::size_t before = emulated::machine().driverRequests.size();
    info.currentFidCode();
    // The parentheses build a vector of that many equal indices; a count of 0 gives an empty one,
    // meaning that the call must not touch the driver.
    EXPECT_EQ(msrReads(before), std::vector<std::uint32_t>(c.readsPerCodeCall, kPowerStateMsr));
    before = emulated::machine().driverRequests.size();
    info.currentVidCode();
    EXPECT_EQ(msrReads(before), std::vector<std::uint32_t>(c.readsPerCodeCall, kPowerStateMsr));
    before = emulated::machine().driverRequests.size();
    info.revisionLevelAtLeast5();
    EXPECT_EQ(msrReads(before), std::vector<std::uint32_t>(c.readsPerRevisionCheck, kRevisionMsr));
  }
}

// Everything except the vendor keeps its default, so a different outcome can only come from the
// vendor string.
ProcessorSetup otherVendor() {
  ProcessorSetup s;
  s.vendor = test_support::kOtherVendor;
  return s;
}

// For family 0Fh the first revision read precedes the power state, because the multiplier table
// must be known before the codes can be compared. A desktop stops there, having no voltage table
// to choose. Other families never need the revision. An unsupported vendor causes no reads during
// construction, yet its code calls still read the register, because its desktop flag is 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, RegisterReads,
    ::testing::Values(
        ReadsCase{"Mobile0F", mobile0F(6), {kRevisionMsr, kPowerStateMsr, kRevisionMsr}, 1, 1},
        ReadsCase{"Mobile0FBrandBits",
                  withBrandBits(mobile0F(4), 0x240, 0),
                  {kRevisionMsr, kPowerStateMsr, kRevisionMsr, kRevisionMsr},
                  1,
                  1},
        ReadsCase{"Desktop0F", desktop0F(6), {kRevisionMsr}, 0, 1},
        ReadsCase{"OtherMobile", otherFamily(mobile0F(6)), {kPowerStateMsr}, 1, 0},
        ReadsCase{"OtherDesktop", otherFamily(desktop0F(6)), {}, 0, 0},
        ReadsCase{"OtherVendor", otherVendor(), {}, 1, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ProcessorInfoTest, CurrentCodesComeFromTheLatestRegisterValue) {
  putProcessor(mobile0F(6));
  ToolsDriver driver;
  ProcessorInfo info(&driver);

  // Changed after construction, so a value remembered from identification would fail. The bits
  // above each code are set to show that they are masked off: 0xCE becomes 0x0E and 0xC8 becomes
  // 0x08.
  emulated::machine().msrs[kPowerStateMsr] = 0xFFFFFFC8'FFFFFFCEull;
  EXPECT_EQ(info.currentFidCode(), 0x0E);
  EXPECT_EQ(info.currentVidCode(), 0x08);

  // The largest six-bit code must come through whole in both halves.
  emulated::machine().msrs[kPowerStateMsr] = 0x0000003F'0000003Full;
  EXPECT_EQ(info.currentFidCode(), 0x3F);
  EXPECT_EQ(info.currentVidCode(), 0x3F);

  emulated::machine().msrs[kRevisionMsr] = 0x4F;  // level 4, low bits set
  EXPECT_FALSE(info.revisionLevelAtLeast5());
  emulated::machine().msrs[kRevisionMsr] = 0xFFFFFF5F;  // level 5
  EXPECT_TRUE(info.revisionLevelAtLeast5());
}

// Each code alone, whatever the other bits of its register hold.
struct CodeFieldCase {
  const char* name;
  std::uint64_t powerState;  // every bit outside the two current codes set
  std::uint8_t fid, vid;
  std::uint32_t revisionLow;  // every bit outside the revision level set
  bool atLeast5;
};

void PrintTo(const CodeFieldCase& c, std::ostream* os) { *os << c.name; }

class CodeFields : public ProcessorInfoTest, public ::testing::WithParamInterface<CodeFieldCase> {};

TEST_P(CodeFields, AreReadAloneAtTheirEdges) {
  const CodeFieldCase& c = GetParam();
  putProcessor(mobile0F(6));
  ToolsDriver driver;
  ProcessorInfo info(&driver);
  emulated::machine().msrs[kPowerStateMsr] = c.powerState;
  emulated::machine().msrs[kRevisionMsr] = 0xFFFFFFFF'00000000ull | c.revisionLow;
  EXPECT_EQ(info.currentFidCode(), c.fid);
  EXPECT_EQ(info.currentVidCode(), c.vid);
  EXPECT_EQ(info.revisionLevelAtLeast5(), c.atLeast5);
}

INSTANTIATE_TEST_SUITE_P(
    Edges, CodeFields,
    ::testing::Values(CodeFieldCase{"Zero", 0xFFFFFFC0'FFFFFFC0ull, 0, 0, 0xFFFFFF0F, false},
                      CodeFieldCase{"LowBit", 0xFFFFFFC1'FFFFFFC1ull, 1, 1, 0xFFFFFF1F, false},
                      CodeFieldCase{"BelowFive", 0xFFFFFFD5'FFFFFFEAull, 0x2A, 0x15, 0xFFFFFF4F,
                                    false},
                      CodeFieldCase{"Five", 0xFFFFFFC8'FFFFFFCEull, 14, 8, 0xFFFFFF5F, true},
                      CodeFieldCase{"TopBit", 0xFFFFFFE0'FFFFFFE0ull, 32, 32, 0xFFFFFF8F, true},
                      CodeFieldCase{"Top", 0xFFFFFFFF'FFFFFFFFull, 63, 63, 0xFFFFFFFF, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ProcessorInfoTest, DesktopCodesAreZero) {
  putProcessor(desktop0F(6));
  ToolsDriver driver;
  ProcessorInfo info(&driver);
  EXPECT_EQ(info.currentFidCode(), 0);
  EXPECT_EQ(info.currentVidCode(), 0);
  // The half step table is chosen and holds 11.0 for code 14, so this 0 comes from the desktop
  // flag and not from a missing table.
  EXPECT_EQ(info.multiplierForFid(14), 0.0);
  // Here it is the missing voltage table that gives 0; the desktop flag has no influence on this
  // lookup.
  EXPECT_EQ(info.voltsForVid(8), 0.0);
}

// ---- The process-wide choice

TEST_F(ProcessorInfoTest, AnotherVendorLeavesTheEarlierChoiceAlone) {
  putProcessor(mobile0F(4));
  ToolsDriver driver;
  ProcessorInfo first(&driver);
  // Fatal on purpose: without an earlier choice in place, the checks at the end would prove
  // nothing.
  ASSERT_EQ(currentVoltageTable(), volts0FMobile.data());
  ASSERT_EQ(currentMultiplierTable(), multipliers0FWholeSteps.data());

  putProcessor(otherVendor());
  ProcessorInfo second(&driver);
  EXPECT_FALSE(second.isFamily0F());
  // Added up directly, since classOf would report the missing class as a failure.
  EXPECT_EQ(second.desktop + second.smallFormFactor + second.mobile, 0) << "no class at all";
  EXPECT_EQ(second.signature, 0x00000F48u) << "leaves are still read";
  EXPECT_STREQ(second.vendor, "SomeOtherCPU");
  // Still the tables of the first processor: an unsupported vendor neither replaces the choice nor
  // clears it.
  EXPECT_EQ(currentVoltageTable(), volts0FMobile.data());
  EXPECT_EQ(currentMultiplierTable(), multipliers0FWholeSteps.data());
}

TEST_F(ProcessorInfoTest, NoTablesBeforeASupportedIdentification) {
  // Relies on the reset done by the fixture; otherwise a choice from an earlier test in the same
  // process would show here.
  EXPECT_EQ(currentVoltageTable(), nullptr);
  EXPECT_EQ(currentMultiplierTable(), nullptr);
  putProcessor(otherVendor());
  ToolsDriver driver;
  ProcessorInfo info(&driver);
  EXPECT_EQ(currentVoltageTable(), nullptr);
  EXPECT_EQ(currentMultiplierTable(), nullptr);
  // Not part of the applet's path, but must not walk a missing table.
  EXPECT_EQ(info.multiplierForFid(3), 0.0);
  // A missing table gives 0.0, unlike a code that runs past the end of an existing one, which
  // gives -1.0.
  EXPECT_EQ(info.voltsForVid(3), 0.0);
}

// The flags belong to each object but the tables do not, so constructing a second object changes
// what the first one answers.
TEST_F(ProcessorInfoTest, TheLatestIdentificationDecidesForEveryObject) {
  putProcessor(mobile0F(6));
  ToolsDriver driver;
  ProcessorInfo first(&driver);
  EXPECT_EQ(first.voltsForVid(8), static_cast<double>(1.35f));
  // Half steps at level 6: 4.0 + 7 * 0.5 is 7.5.
  EXPECT_EQ(first.multiplierForFid(7), 7.5);

  putProcessor(desktop0F(4));
  ProcessorInfo second(&driver);
  // The first object is still mobile; its answer changes because identifying a desktop set the
  // shared voltage table to null.
  EXPECT_EQ(first.voltsForVid(8), 0.0) << "no voltage table any more";
  // Code 7 is odd, and level 4 selected the whole step table, where odd codes hold -2.0.
  EXPECT_EQ(first.multiplierForFid(7), -2.0) << "whole steps now";
}

// A complete mobile processor is planted, so the empty results can only follow from CPUID being
// absent.
TEST_F(ProcessorInfoTest, NoCpuidMeansNothingIdentified) {
  putProcessor(mobile0F(6));
  emulated::machine().cpuidPresent = false;
  ToolsDriver driver;
  ProcessorInfo info(&driver);
  EXPECT_FALSE(info.isFamily0F());
  EXPECT_STREQ(info.vendor, "");
  EXPECT_EQ(info.signature, 0u);
  EXPECT_EQ(info.desktop + info.smallFormFactor + info.mobile, 0);
  // Without an identified vendor the driver is not asked for any register.
  EXPECT_TRUE(msrReads().empty());
  EXPECT_EQ(currentMultiplierTable(), nullptr);
}

TEST_F(ProcessorInfoTest, QueryCpuidAnswersZerosWithoutCpuid) {
  // Four different values, so that two registers swapped by queryCpuid would be noticed.
  emulated::machine().setCpuidAll(0x80000002, {1, 2, 3, 4});
  const CpuidRegisters present = queryCpuid(0x80000002);
  EXPECT_EQ(present.eax, 1u);
  EXPECT_EQ(present.ebx, 2u);
  EXPECT_EQ(present.ecx, 3u);
  EXPECT_EQ(present.edx, 4u);

  emulated::machine().cpuidPresent = false;
  const CpuidRegisters absent = queryCpuid(0x80000002);
  // The combined value is 0 only if all four registers are 0, although the leaf itself is still
  // planted.
  EXPECT_EQ(absent.eax | absent.ebx | absent.ecx | absent.edx, 0u);
}

// ---- Highest leaves: every reported maximum ends the walk

struct LeafLimitCase {
  const char* name;
  std::uint32_t highestStandard;
  std::uint32_t highestExtended;
  // Whether signature and leaf1Ebx carry the planted values; otherwise both must read 0.
  bool leaf1Kept;
  bool extendedLeaf1Kept;  // 0x80000001
  bool powerLeafKept;      // 0x80000007
};

void PrintTo(const LeafLimitCase& c, std::ostream* os) { *os << c.name; }

class LeafLimits : public ProcessorInfoTest, public ::testing::WithParamInterface<LeafLimitCase> {};

// Leaves above the reported maximum are planted all the same, so a field is expected to be 0
// because the limit was respected, not because there was nothing to read.
TEST_P(LeafLimits, EndAndKeepOnlyReportedLeaves) {
  const LeafLimitCase& c = GetParam();
  // Gives every checked field a value other than 0, so that a dropped leaf can be told from one
  // that was read.
  ProcessorSetup s = withBrandBits(mobile0F(6), 0x240, 0x00010800);
  s.highestStandardLeaf = c.highestStandard;
  s.highestExtendedLeaf = c.highestExtended;
  putProcessor(s);
  ToolsDriver driver;
  ProcessorInfo info(&driver);

  // Expected in all cases, even with a highest standard leaf of 0, because the vendor string comes
  // from leaf 0 itself.
  EXPECT_STREQ(info.vendor, "AuthenticEZR");
  EXPECT_EQ(info.signature, c.leaf1Kept ? s.signature : 0u);
  EXPECT_EQ(info.leaf1Ebx, c.leaf1Kept ? s.leaf1Ebx : 0u);
  EXPECT_EQ(info.extLeaf1Ebx, c.extendedLeaf1Kept ? s.extLeaf1Ebx : 0u);
  EXPECT_EQ(info.powerFlags, c.powerLeafKept ? s.powerFlags : 0u);
  EXPECT_EQ(info.isFamily0F(), c.leaf1Kept);
  // Mobile needs both leaves. Without leaf 1 the signature is 0, below the classification
  // threshold; without the power leaf the control flags are 0. Either way the result is desktop.
  EXPECT_EQ(classOf(info), c.leaf1Kept && c.powerLeafKept ? Class::mobile : Class::desktop);
}

// A maximum of 0xFFFFFFFF must still end the walk: a 32-bit counter compared with <= would wrap to
// 0 and never pass it. A maximum of 0x7FFFFFFF is below the first extended leaf, so none of those
// may be kept. The pair 0x80000006 and 0x80000007 pins the limit as inclusive for the power leaf.
INSTANTIATE_TEST_SUITE_P(
    Cases, LeafLimits,
    ::testing::Values(LeafLimitCase{"Usual", 1, 0x80000008, true, true, true},
                      LeafLimitCase{"StandardAtMost", 0xFFFFFFFF, 0x80000008, true, true, true},
                      LeafLimitCase{"BothAtMost", 0xFFFFFFFF, 0xFFFFFFFF, true, true, true},
                      LeafLimitCase{"ExtendedBelowItsBase", 1, 0x7FFFFFFF, true, false, false},
                      LeafLimitCase{"ExtendedOnlyItsBase", 1, 0x80000000, true, false, false},
                      LeafLimitCase{"ExtendedUpToLeaf1", 1, 0x80000001, true, true, false},
                      LeafLimitCase{"ExtendedUpToTheBrandLeaves", 1, 0x80000004, true, true, false},
                      LeafLimitCase{"ExtendedJustBelowThePowerLeaf", 1, 0x80000006, true, true,
                                    false},
                      LeafLimitCase{"ExtendedJustThePowerLeaf", 1, 0x80000007, true, true, true},
                      LeafLimitCase{"NoLeaf1", 0, 0x80000008, false, true, true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
