/*
 * Writes a 64-bit integer in decimal; the longest, 20 characters with its sign, fits.
 */
#include "northbridge/register_reading.h"

#include <charconv>

ShortText decimalText(std::int64_t value) {
  char digits[24];
  const auto written = std::to_chars(digits, digits + sizeof digits, value);
  return std::string_view(digits, static_cast<std::size_t>(written.ptr - digits));
}
