// A text line drawn again and again over the same background, mostly with the same text: it
// keeps the eight pixel rows it produced and copies them while the text stays the same.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "lcd/lcd_frame.h"

class CachedTextLine {
 public:
  // Sets the frame's rows from `row` to `row` + 7 to what drawText(text, row, x, ...) leaves
  // when drawn over `background`'s rows there; the other rows are not touched. The line keeps
  // what it drew for the next call with the same background object, which must not change
  // while the line is in use (call forget() when it does).
  void draw(const char* text, std::int32_t row, std::int32_t x, const LcdFrame& background,
            LcdFrame& frame);
  void forget() { valid_ = false; }

 private:
  static constexpr std::size_t kMaxText = 63;  // longer texts are drawn every time
  static constexpr std::size_t kBandBytes = static_cast<std::size_t>(kLcdWidth) * 8;

  bool valid_ = false;
  const LcdFrame* background_ = nullptr;
  std::int32_t row_ = 0;
  std::int32_t x_ = 0;
  std::array<char, kMaxText + 1> text_{};
  std::array<std::uint8_t, kBandBytes> band_{};  // the rows as the text left them
};
