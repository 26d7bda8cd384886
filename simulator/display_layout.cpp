/*
 * Picks how to draw the LCD by measuring each candidate with neededSize and taking the first that
 * fits the terminal. The message for a terminal that is too small uses the same measurement, so
 * both agree on the minimum.
 */
#include "simulator/display_layout.h"

namespace {

constexpr int kWidth = 160;
constexpr int kHeight = 43;

}  // namespace

TextSize neededSize(Rendering rendering, bool framed) {
  TextSize size = renderedSize(rendering, kWidth, kHeight);
  size.rows += 1;  // status line
  if (framed) {
    size.columns += 2;
    size.rows += 2;
  }
  return size;
}

std::optional<DisplayLayout> chooseLayout(int columns, int rows) {
  // The order is the preference: a larger rendering without a frame wins over a smaller one with
  // it.
  for (Rendering rendering : {Rendering::full, Rendering::halfHeight, Rendering::braille}) {
    for (bool framed : {true, false}) {
      const TextSize size = neededSize(rendering, framed);
      if (size.columns <= columns && size.rows <= rows) return DisplayLayout{rendering, framed};
    }
  }
  return std::nullopt;
}

std::string tooSmallText(int columns, int rows) {
  const TextSize smallest = neededSize(Rendering::braille, false);
  return "Terminal " + std::to_string(columns) + " x " + std::to_string(rows) + ": the LCD needs " +
         std::to_string(smallest.columns) + " x " + std::to_string(smallest.rows) +
         " or more (q quits)";
}
