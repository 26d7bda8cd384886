#include "cpu/code_tables.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <ostream>
#include <string>

#include "cpu/processor_info.h"
#include "hw/tools_driver.h"
#include "tests/cpu/lookup_backend.h"

namespace {

// The rule of each table as an exact decimal: computed in double from
// integers, then rounded once to float.
float nearestFloat(double exactDecimal) { return static_cast<float>(exactDecimal); }

// Code 14 gives 1.300 and code 16 gives 1.275; code 15 lies between the two ranges and falls
// through to 0, as does 31. The lower bound of 16 also keeps the unsigned c - 16 from wrapping.
float otherMobileRule(std::uint32_t c) {
  if (c <= 14) return nearestFloat((2000.0 - 50.0 * c) / 1000.0);
  if (c >= 16 && c <= 30) return nearestFloat((1275.0 - 25.0 * (c - 16)) / 1000.0);
  return 0.0f;
}
// Runs from 1.850 at code 0 down to 1.100 at code 30, and code 31 is a zero row.
float otherSffRule(std::uint32_t c) {
  return c <= 30 ? nearestFloat((1850.0 - 25.0 * c) / 1000.0) : 0.0f;
}
float family0FRule(std::uint32_t c) {
  return c <= 30 ? nearestFloat((1550.0 - 25.0 * c) / 1000.0) : 0.0f;
}
// The step halves after code 31: 0.775 there, 0.7625 at 32, 0.375 at 63. The second range counts
// in ten-thousandths so that its numerator stays a whole number.
float revision5Rule(std::uint32_t c) {
  if (c <= 31) return nearestFloat((1550.0 - 25.0 * c) / 1000.0);
  return nearestFloat((7625.0 - 125.0 * (c - 32)) / 10000.0);
}
// These values follow no formula, so they are listed, eight codes to a line. The index is
// unchecked: c must be below 32, which holds while the table has at most 32 rows before its end
// row.
float defaultRule(std::uint32_t c) {
  static const float listed[32] = {11.0f, 11.5f, 12.0f, 12.5f, 5.0f,  5.5f,  6.0f,  6.5f,
                                   7.0f,  7.5f,  8.0f,  8.5f,  9.0f,  9.5f,  10.0f, 10.5f,
                                   3.0f,  19.0f, 4.0f,  20.0f, 13.0f, 13.5f, 14.0f, 21.0f,
                                   15.0f, 22.5f, 16.0f, 16.5f, 17.0f, 18.0f, 0.0f,  0.0f};
  return listed[c];
}
// Multiples of one half are exact in binary, so this needs no nearestFloat. Code 7 gives 7.5.
float halfStepRule(std::uint32_t c) { return static_cast<float>(4.0 + 0.5 * c); }
// Even codes agree with halfStepRule, so 8 gives 8.0. Odd codes hold -2.0, an ordinary row value
// that must stay distinct from the -1.0 that ends a table.
float wholeStepRule(std::uint32_t c) {
  return c % 2 == 0 ? static_cast<float>(4.0 + c / 2.0) : -2.0f;
}

struct TableCase {
  const char* name;
  const CodeTableRow* rows;
  std::size_t size;  // rows including the end row
  // The code stored in the end row. It is not always the first code without a value: the tables
  // closing with 48 already answer -1.0 for code 43.
  std::uint32_t endCode;
  float (*rule)(std::uint32_t code);
};

void PrintTo(const TableCase& c, std::ostream* os) { *os << c.name; }

// N is deduced from the array, so the size cannot drift from the table. Only a pointer to the rows
// is kept, so the table must outlive the test run.
template <std::size_t N>
TableCase tableCase(const char* name, const std::array<CodeTableRow, N>& table,
                    std::uint32_t endCode, float (*rule)(std::uint32_t)) {
  return {name, table.data(), N, endCode, rule};
}

class CodeTable : public ::testing::TestWithParam<TableCase> {};

TEST_P(CodeTable, EveryRowFollowsItsRuleAndTheEndRowCloses) {
  const TableCase& t = GetParam();
  // Stops one short of the size, because the last row follows no rule and is checked after the
  // loop.
  for (std::uint32_t code = 0; code + 1 < t.size; ++code) {
    SCOPED_TRACE("code " + std::to_string(code));
    EXPECT_EQ(t.rows[code].code, code);
    // Comparing bits instead of floats makes a negative zero fail as well, which an ordinary
    // comparison would accept as equal to 0.
    EXPECT_EQ(std::bit_cast<std::uint32_t>(t.rows[code].value),
              std::bit_cast<std::uint32_t>(t.rule(code)))
        << t.rows[code].value << " vs " << t.rule(code);
    EXPECT_NE(t.rows[code].value, -1.0f) << "a value of -1.0 would end the table early";
  }
  const CodeTableRow& end = t.rows[t.size - 1];
  EXPECT_EQ(end.code, t.endCode);
  // This is the bit pattern of -1.0f, the value that closes a table.
  EXPECT_EQ(std::bit_cast<std::uint32_t>(end.value), 0xBF800000u);
}

// The case names become test names, so they must be unique and made of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Tables, CodeTable,
    ::testing::Values(tableCase("voltsOtherMobile", voltsOtherMobile, 32, otherMobileRule),
                      tableCase("voltsOtherSff", voltsOtherSff, 32, otherSffRule),
                      tableCase("volts0FMobile", volts0FMobile, 32, family0FRule),
                      tableCase("volts0FSff", volts0FSff, 32, family0FRule),
                      tableCase("volts0FRevision5", volts0FRevision5, 64, revision5Rule),
                      tableCase("multipliersDefault", multipliersDefault, 32, defaultRule),
                      tableCase("multipliers0FHalfSteps", multipliers0FHalfSteps, 48, halfStepRule),
                      tableCase("multipliers0FWholeSteps", multipliers0FWholeSteps, 48,
                                wholeStepRule)),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CodeTableValues, AreTheFloatsNearestTheDecimals) {
  // Rows where stepping the rule in float arithmetic lands one float off.
  EXPECT_EQ(volts0FMobile[8].value, 1.35f);
  EXPECT_EQ(volts0FMobile[13].value, 1.225f);
  EXPECT_EQ(volts0FSff[30].value, 0.8f);
  EXPECT_EQ(volts0FRevision5[29].value, 0.825f);
  // Eight steps of 0.0125 below the 0.7625 of code 32.
  EXPECT_EQ(volts0FRevision5[40].value, 0.6625f);
  EXPECT_EQ(volts0FRevision5[63].value, 0.375f);
  EXPECT_EQ(voltsOtherSff[7].value, 1.675f);
  EXPECT_EQ(voltsOtherSff[28].value, 1.15f);
}

// ---- The two lookups, through ProcessorInfo

struct LookupCase {
  const char* name;
  const CodeTableRow* volts;
  const CodeTableRow* multipliers;
  // Makes multiplierForFid answer 0 whatever the table holds; voltsForVid does not look at it.
  std::uint8_t desktop;
  // Takes a tenth off any value found, even a zero row, but leaves the -1.0 for a code past the
  // end as it is.
  std::uint8_t subtractTenthVolt;
  bool voltage;  // voltsForVid, else multiplierForFid
  std::uint8_t code;
  double expected;
  const char* printed;  // "%1.2f"
};

void PrintTo(const LookupCase& c, std::ostream* os) { *os << c.name; }

class Lookup : public ::testing::TestWithParam<LookupCase> {
 protected:
  // Runs before the test body, so the ProcessorInfo built there identifies nothing and its flags
  // start at 0.
  void SetUp() override { cpu_test::prepareLookups(); }
  void TearDown() override { cpu_test::endLookups(); }
};

TEST_P(Lookup, GivesTheTableValueOrItsInBandAnswer) {
  const LookupCase& c = GetParam();
  ToolsDriver driver;
  // Construction must come before the assignments below, because identifying a processor sets
  // these flags and may choose tables itself.
  ProcessorInfo info(&driver);
  info.desktop = c.desktop;
  info.subtractTenthVolt = c.subtractTenthVolt;
  setCurrentVoltageTable(c.volts);
  setCurrentMultiplierTable(c.multipliers);

  const double got = c.voltage ? info.voltsForVid(c.code) : info.multiplierForFid(c.code);

  // Exact equality is intended: the float from the table is widened to double without any
  // rounding, so no tolerance is needed.
  EXPECT_EQ(got, c.expected);
  char text[32];
  std::snprintf(text, sizeof text, "%1.2f", got);
  EXPECT_STREQ(text, c.printed);
}

constexpr bool kVolts = true;
constexpr bool kMultiplier = false;
// The tenth is the float 0.1f widened to double, which is slightly more than 0.1. Using the double
// 0.1 would make the exact comparisons of the subtraction cases fail.
const double kTenth = static_cast<double>(0.1f);

// Some printed texts look rounded the wrong way but follow from the stored float: 0.775f and
// 1.275f lie just below their decimals and print as 0.77 and 1.27, while 0.375 is exact and prints
// as 0.38.
INSTANTIATE_TEST_SUITE_P(
    Cases, Lookup,
    ::testing::Values(
        LookupCase{"DesktopMultiplier", nullptr, multipliersDefault.data(), 1, 0, kMultiplier, 0,
                   0.0, "0.00"},
        LookupCase{"DesktopMultiplierAnyCode", nullptr, multipliers0FHalfSteps.data(), 1, 0,
                   kMultiplier, 14, 0.0, "0.00"},
        LookupCase{"NoVoltageTable", nullptr, multipliersDefault.data(), 1, 0, kVolts, 8, 0.0,
                   "0.00"},
        LookupCase{"NoVoltageTableEvenWithSubtraction", nullptr, nullptr, 0, 1, kVolts, 8, 0.0,
                   "0.00"},
        LookupCase{"NoMultiplierTable", nullptr, nullptr, 0, 0, kMultiplier, 3, 0.0, "0.00"},
        LookupCase{"WholeStepsOdd", nullptr, multipliers0FWholeSteps.data(), 0, 0, kMultiplier, 7,
                   -2.0, "-2.00"},
        LookupCase{"WholeStepsEven", nullptr, multipliers0FWholeSteps.data(), 0, 0, kMultiplier, 8,
                   8.0, "8.00"},
        LookupCase{"WholeStepsLast", nullptr, multipliers0FWholeSteps.data(), 0, 0, kMultiplier, 42,
                   25.0, "25.00"},
        LookupCase{"WholeStepsPastEnd", nullptr, multipliers0FWholeSteps.data(), 0, 0, kMultiplier,
                   43, -1.0, "-1.00"},
        LookupCase{"HalfStepsOdd", nullptr, multipliers0FHalfSteps.data(), 0, 0, kMultiplier, 7,
                   7.5, "7.50"},
        LookupCase{"HalfStepsLast", nullptr, multipliers0FHalfSteps.data(), 0, 0, kMultiplier, 42,
                   25.0, "25.00"},
        LookupCase{"HalfStepsPastEnd", nullptr, multipliers0FHalfSteps.data(), 0, 0, kMultiplier,
                   43, -1.0, "-1.00"},
        LookupCase{"HalfStepsEndCodeIsNotARow", nullptr, multipliers0FHalfSteps.data(), 0, 0,
                   kMultiplier, 48, -1.0, "-1.00"},
        LookupCase{"DefaultListed", nullptr, multipliersDefault.data(), 0, 0, kMultiplier, 17, 19.0,
                   "19.00"},
        LookupCase{"DefaultZeroRow", nullptr, multipliersDefault.data(), 0, 0, kMultiplier, 30, 0.0,
                   "0.00"},
        LookupCase{"DefaultPastEnd", nullptr, multipliersDefault.data(), 0, 0, kMultiplier, 32,
                   -1.0, "-1.00"},
        LookupCase{"DefaultHighCode", nullptr, multipliersDefault.data(), 0, 0, kMultiplier, 255,
                   -1.0, "-1.00"},
        LookupCase{"Mobile0FFirst", volts0FMobile.data(), nullptr, 0, 0, kVolts, 0,
                   static_cast<double>(1.55f), "1.55"},
        LookupCase{"Mobile0FLastOnRule", volts0FMobile.data(), nullptr, 0, 0, kVolts, 30,
                   static_cast<double>(0.80f), "0.80"},
        LookupCase{"Mobile0FZeroRow", volts0FMobile.data(), nullptr, 0, 0, kVolts, 31, 0.0, "0.00"},
        LookupCase{"Mobile0FPastEnd", volts0FMobile.data(), nullptr, 0, 0, kVolts, 32, -1.0,
                   "-1.00"},
        LookupCase{"Mobile0FTenthOff", volts0FMobile.data(), nullptr, 0, 1, kVolts, 8,
                   static_cast<double>(1.35f) - kTenth, "1.25"},
        LookupCase{"Mobile0FTenthOffZeroRow", volts0FMobile.data(), nullptr, 0, 1, kVolts, 31,
                   -kTenth, "-0.10"},
        LookupCase{"Mobile0FTenthOffPastEnd", volts0FMobile.data(), nullptr, 0, 1, kVolts, 32, -1.0,
                   "-1.00"},
        LookupCase{"Sff0F", volts0FSff.data(), nullptr, 0, 0, kVolts, 8, static_cast<double>(1.35f),
                   "1.35"},
        LookupCase{"Revision5Code31", volts0FRevision5.data(), nullptr, 0, 0, kVolts, 31,
                   static_cast<double>(0.775f), "0.77"},
        LookupCase{"Revision5Code32", volts0FRevision5.data(), nullptr, 0, 0, kVolts, 32,
                   static_cast<double>(0.7625f), "0.76"},
        LookupCase{"Revision5Code40", volts0FRevision5.data(), nullptr, 0, 0, kVolts, 40,
                   static_cast<double>(0.6625f), "0.66"},
        LookupCase{"Revision5Code63", volts0FRevision5.data(), nullptr, 0, 0, kVolts, 63,
                   static_cast<double>(0.375f), "0.38"},
        LookupCase{"Revision5PastEnd", volts0FRevision5.data(), nullptr, 0, 0, kVolts, 64, -1.0,
                   "-1.00"},
        LookupCase{"OtherMobileCode14", voltsOtherMobile.data(), nullptr, 0, 0, kVolts, 14,
                   static_cast<double>(1.30f), "1.30"},
        LookupCase{"OtherMobileGap", voltsOtherMobile.data(), nullptr, 0, 0, kVolts, 15, 0.0,
                   "0.00"},
        LookupCase{"OtherMobileCode16", voltsOtherMobile.data(), nullptr, 0, 0, kVolts, 16,
                   static_cast<double>(1.275f), "1.27"},
        LookupCase{"OtherSffLastOnRule", voltsOtherSff.data(), nullptr, 0, 0, kVolts, 30,
                   static_cast<double>(1.10f), "1.10"},
        LookupCase{"DesktopStillLooksUpVolts", volts0FMobile.data(), nullptr, 1, 0, kVolts, 0,
                   static_cast<double>(1.55f), "1.55"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
