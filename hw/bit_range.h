// A field of a register, named by its highest and lowest bit as the register tables give it.
#pragma once

#include <cstdint>

constexpr std::uint32_t bitRange(std::uint32_t value, unsigned high, unsigned low) {
  const unsigned width = high - low + 1;
  const std::uint32_t mask = width >= 32 ? ~std::uint32_t{0} : (std::uint32_t{1} << width) - 1;
  return (value >> low) & mask;
}

static_assert(bitRange(0x00000F00, 11, 8) == 0xF && bitRange(0x12345678, 31, 0) == 0x12345678 &&
              bitRange(0x70000000, 30, 28) == 7 && bitRange(0x5, 2, 0) == 5);
