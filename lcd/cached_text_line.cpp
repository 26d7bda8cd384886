#include "lcd/cached_text_line.h"

#include <algorithm>
#include <cstring>

#include "lcd/drawing.h"

void CachedTextLine::draw(const char* text, std::int32_t row, std::int32_t x, LcdFrame& frame) {
  if (text == nullptr) text = "";
  const std::size_t length = std::strlen(text);
  // The rows of the frame the cells can touch.
  const std::int32_t first = std::clamp(row, 0, kLcdHeight);
  const std::int32_t end = std::clamp(row + 8, 0, kLcdHeight);
  std::uint8_t* band = frame.data() + static_cast<std::size_t>(first) * kLcdWidth;
  const auto bandBytes = static_cast<std::size_t>(end - first) * kLcdWidth;
  if (length > kMaxText) {
    valid_ = false;
    drawText(text, row, x, frame);
    return;
  }
  // The same text over the same pixels gives the same pixels.
  if (valid_ && row == row_ && x == x_ && std::memcmp(text_.data(), text, length + 1) == 0 &&
      std::memcmp(before_.data(), band, bandBytes) == 0) {
    std::memcpy(band, after_.data(), bandBytes);
    return;
  }
  std::memcpy(before_.data(), band, bandBytes);
  drawText(text, row, x, frame);
  std::memcpy(after_.data(), band, bandBytes);
  std::memcpy(text_.data(), text, length + 1);
  row_ = row;
  x_ = x;
  valid_ = true;
}
