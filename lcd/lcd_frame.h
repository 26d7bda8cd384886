// The LCD's frame buffer: one byte per pixel, row-major (byte row * kLcdWidth + column).
// A pixel is off at 0 and lit at 255.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "contracts/lcd_abi.h"

// The display's size is the manager's frame record's.
constexpr int kLcdWidth = lcd_abi::kFrameWidth;
constexpr int kLcdHeight = lcd_abi::kFrameHeight;
constexpr std::size_t kLcdFrameBytes = lcd_abi::kFrameBytes;

using LcdFrame = std::array<std::uint8_t, kLcdFrameBytes>;
