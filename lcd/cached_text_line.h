// A text line that is drawn again and again, mostly with the same text over the same pixels:
// it keeps the eight pixel rows it produced and copies them back while nothing changed.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "lcd/lcd_frame.h"

class CachedTextLine {
 public:
  // Leaves exactly the pixels that drawText(text, row, x, frame) leaves.
  void draw(const char* text, std::int32_t row, std::int32_t x, LcdFrame& frame);

 private:
  static constexpr std::size_t kMaxText = 63;  // longer texts are drawn every time
  static constexpr std::size_t kBandBytes = static_cast<std::size_t>(kLcdWidth) * 8;

  bool valid_ = false;
  std::int32_t row_ = 0;
  std::int32_t x_ = 0;
  std::array<char, kMaxText + 1> text_{};
  std::array<std::uint8_t, kBandBytes> before_{};  // the rows as they were before drawing
  std::array<std::uint8_t, kBandBytes> after_{};   // and as the text left them
};
