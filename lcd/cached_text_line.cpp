#include "lcd/cached_text_line.h"

#include <algorithm>
#include <cstring>

#include "lcd/drawing.h"

void CachedTextLine::draw(const char* text, std::int32_t row, std::int32_t x,
                          const LcdFrame& background, LcdFrame& frame) {
  if (text == nullptr) text = "";
  const std::size_t length = std::strlen(text);
  // The rows of the frame the cells can touch.
  // Widened: a row near the top of the range must not wrap round into the frame.
  const std::int64_t first = std::clamp<std::int64_t>(row, 0, kLcdHeight);
  const std::int64_t end = std::clamp<std::int64_t>(std::int64_t{row} + 8, 0, kLcdHeight);
  const auto offset = static_cast<std::size_t>(first) * kLcdWidth;
  const auto bandBytes = static_cast<std::size_t>(end - first) * kLcdWidth;
  std::uint8_t* band = frame.data() + offset;
  // A text longer than the kept one is never the same, and comparing it would read past it.
  if (valid_ && length <= kMaxText && &background == background_ && row == row_ && x == x_ &&
      std::memcmp(text_.data(), text, length + 1) == 0) {
    std::memcpy(band, band_.data(), bandBytes);
    return;
  }
  std::memcpy(band, background.data() + offset, bandBytes);
  drawText(text, row, x, frame);
  valid_ = length <= kMaxText;
  if (!valid_) return;
  std::memcpy(band_.data(), band, bandBytes);
  std::memcpy(text_.data(), text, length + 1);
  background_ = &background;
  row_ = row;
  x_ = x;
}
