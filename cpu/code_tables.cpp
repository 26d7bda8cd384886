/*
 * Builds every code table at compile time from a small rule and searches it at run time. makeTable
 * calls the rule once for each code, stores the result at that index and closes the table with a
 * kTableEnd row, where lookUpCode stops. A rule must therefore not give -1.0 for an ordinary code,
 * or the rows after it could no longer be found.
 */
#include "cpu/code_tables.h"

#include <cstddef>

namespace {

// Volts are written in ten-thousandths and divided once: a correctly rounded
// division gives the float nearest the exact decimal, which repeated float
// steps (1.550 - 0.025 * code) would not always do.
constexpr float tenThousandths(std::int32_t value) { return static_cast<float>(value) / 10000.0f; }

template <std::size_t Rows, typename Rule>
constexpr std::array<CodeTableRow, Rows + 1> makeTable(Rule rule, std::uint32_t endCode) {
  std::array<CodeTableRow, Rows + 1> table{};
  for (std::uint32_t code = 0; code < Rows; ++code) table[code] = {code, rule(code)};
  table[Rows] = {endCode, kTableEnd};
  return table;
}

// Two slopes with a gap at 15: code 14 gives 20000 - 7000, or 1.300 V, code 16 gives 1.275 V and
// code 30 gives 0.925 V.
constexpr float otherMobileVolts(std::uint32_t code) {
  const auto c = static_cast<std::int32_t>(code);
  if (c <= 14) return tenThousandths(20000 - 500 * c);
  if (c >= 16 && c <= 30) return tenThousandths(12750 - 250 * (c - 16));
  return 0.0f;  // 15 and 31
}

constexpr float otherSffVolts(std::uint32_t code) {
  const auto c = static_cast<std::int32_t>(code);
  return c <= 30 ? tenThousandths(18500 - 250 * c) : 0.0f;
}

constexpr float family0FVolts(std::uint32_t code) {
  const auto c = static_cast<std::int32_t>(code);
  return c <= 30 ? tenThousandths(15500 - 250 * c) : 0.0f;
}

// The step halves from code 32 on: code 31 gives 0.775 V, code 32 gives 0.7625 V and code 63 gives
// 0.375 V.
constexpr float revision5Volts(std::uint32_t code) {
  const auto c = static_cast<std::int32_t>(code);
  if (c <= 31) return tenThousandths(15500 - 250 * c);
  return tenThousandths(7625 - 125 * (c - 32));
}

// Indexed by code and not in ascending order: code 0 is 11.0 but code 4 is 5.0, so comparing codes
// does not compare speeds.
constexpr float kDefaultMultipliers[32] = {11.0f, 11.5f, 12.0f, 12.5f, 5.0f,  5.5f,  6.0f,  6.5f,
                                           7.0f,  7.5f,  8.0f,  8.5f,  9.0f,  9.5f,  10.0f, 10.5f,
                                           3.0f,  19.0f, 4.0f,  20.0f, 13.0f, 13.5f, 14.0f, 21.0f,
                                           15.0f, 22.5f, 16.0f, 16.5f, 17.0f, 18.0f, 0.0f,  0.0f};

constexpr float halfStepMultiplier(std::uint32_t code) {
  return 4.0f + 0.5f * static_cast<float>(code);  // halves are exact
}

// Odd codes get -2.0 rather than kTableEnd, so the search passes over them: code 1 gives -2.0,
// code 2 gives 5.0.
constexpr float wholeStepMultiplier(std::uint32_t code) {
  return code % 2 == 0 ? 4.0f + 0.5f * static_cast<float>(code) : -2.0f;  // even: exact
}

}  // namespace

constinit const std::array<CodeTableRow, 33> voltsOtherMobile = makeTable<32>(otherMobileVolts, 32);
constinit const std::array<CodeTableRow, 33> voltsOtherSff = makeTable<32>(otherSffVolts, 32);
constinit const std::array<CodeTableRow, 33> volts0FMobile = makeTable<32>(family0FVolts, 32);
constinit const std::array<CodeTableRow, 33> volts0FSff = makeTable<32>(family0FVolts, 32);
constinit const std::array<CodeTableRow, 65> volts0FRevision5 = makeTable<64>(revision5Volts, 64);

constinit const std::array<CodeTableRow, 33> multipliersDefault =
    makeTable<32>([](std::uint32_t code) { return kDefaultMultipliers[code]; }, 32);
// Codes 0 to 42 have rows, up to 25.0; a lookup of 43 or above gives -1.0.
constinit const std::array<CodeTableRow, 44> multipliers0FHalfSteps =
    makeTable<43>(halfStepMultiplier, 48);
constinit const std::array<CodeTableRow, 44> multipliers0FWholeSteps =
    makeTable<43>(wholeStepMultiplier, 48);

double lookUpCode(const CodeTableRow* table, std::uint8_t code) {
  for (const CodeTableRow* row = table; row->value != kTableEnd; ++row) {
    if (static_cast<std::uint8_t>(row->code) == code) return row->value;
  }
  return kTableEnd;
}
