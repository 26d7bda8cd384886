// The constant tables that turn the processor's frequency and voltage codes
// into clock multipliers and volts. Rows run in ascending code from 0 without
// gaps; a final row of value -1.0 ends each table (its code is never compared).
#pragma once

#include <array>
#include <cstdint>

struct CodeTableRow {
  std::uint32_t code;
  float value;
};

// Both kinds of table share the row layout; a table is named by its first row.
using VoltageTable = const CodeTableRow*;
using MultiplierTable = const CodeTableRow*;

inline constexpr float kTableEnd = -1.0f;

// Voltage tables (volts).
extern const std::array<CodeTableRow, 33> voltsOtherMobile;
extern const std::array<CodeTableRow, 33> voltsOtherSff;
extern const std::array<CodeTableRow, 33> volts0FMobile;
extern const std::array<CodeTableRow, 33> volts0FSff;
extern const std::array<CodeTableRow, 65> volts0FRevision5;

// Multiplier tables (ratio to the reference clock).
extern const std::array<CodeTableRow, 33> multipliersDefault;
extern const std::array<CodeTableRow, 44> multipliers0FHalfSteps;
extern const std::array<CodeTableRow, 44> multipliers0FWholeSteps;

// Walks `table` from its first row: the value of the first row whose code's
// low 8 bits equal `code`, or -1.0 when the end row is reached first.
double lookUpCode(const CodeTableRow* table, std::uint8_t code);
