// Which rendering of the LCD the terminal has room for.
#pragma once

#include <optional>
#include <string>

#include "simulator/text_rendering.h"

struct DisplayLayout {
  Rendering rendering = Rendering::full;
  bool framed = false;  // a line around the picture
};

// The picture's rows plus one status line; a frame needs two more columns
// and rows.
TextSize neededSize(Rendering rendering, bool framed);

// The largest rendering that fits a columns x rows terminal, framed where
// there is room; nothing when even the smallest does not fit.
std::optional<DisplayLayout> chooseLayout(int columns, int rows);

// What the terminal shows when nothing fits.
std::string tooSmallText(int columns, int rows);
