// The frame drawn with characters, in three densities: one character per
// pixel, two pixel rows per character (half blocks) and 2 x 4 pixels per
// character (Braille dots). Every pixel stays visible as itself.
#pragma once

#include <cstdint>
#include <string>

enum class Rendering { full, halfHeight, braille };

struct TextSize {
  int columns = 0;
  int rows = 0;
};

// The characters a width x height frame takes in that rendering.
TextSize renderedSize(Rendering rendering, int width, int height);

// One line per character row, each ending in '\n'. A lit pixel (non-zero)
// is ink; cells that reach past the frame's edge show those pixels dark.
std::string renderFrame(Rendering rendering, const std::uint8_t* pixels, int width, int height);
