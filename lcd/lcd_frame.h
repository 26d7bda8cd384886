// The LCD's frame buffer: one byte per pixel, row-major (byte row * kLcdWidth + column).
// A pixel is off at 0 and lit at 255.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

constexpr int kLcdWidth = 160;
constexpr int kLcdHeight = 43;
constexpr std::size_t kLcdFrameBytes = 6880;
static_assert(kLcdFrameBytes == static_cast<std::size_t>(kLcdWidth) * kLcdHeight);

using LcdFrame = std::array<std::uint8_t, kLcdFrameBytes>;
