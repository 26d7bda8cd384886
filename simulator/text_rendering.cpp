/*
 * Turns a frame into lines of UTF-8 text. Each rendering defines a cell of pixels per character;
 * renderFrame gathers the lit pixels of a cell into a bit mask, and appendGlyph turns that mask
 * into a character.
 */
#include "simulator/text_rendering.h"

namespace {

struct Cell {
  int width, height;
};

Cell cellOf(Rendering rendering) {
  switch (rendering) {
    case Rendering::full:
      return {1, 1};
    case Rendering::halfHeight:
      return {1, 2};
    case Rendering::braille:
      return {2, 4};
  }
  return {1, 1};
}

// Braille dots 1-2-3-7 run down the left column, 4-5-6-8 down the right.
int brailleBit(int dx, int dy) {
  if (dy == 3) return dx == 0 ? 0x40 : 0x80;
  // The upper three rows number down each column: dx 1, dy 2 gives 1 << 5, dot 6. The bottom row
  // has the two top bits.
  return 1 << (dy + 3 * dx);
}

void appendGlyph(std::string& out, Rendering rendering, int bits) {
  // Indexed by the mask: bit 0 is the upper pixel, bit 1 the lower, so 3 is the full block.
  static const char* const halfBlocks[4] = {" ", "\u2580", "\u2584", "\u2588"};
  switch (rendering) {
    case Rendering::full:
      out += bits != 0 ? "\u2588" : " ";
      return;
    case Rendering::halfHeight:
      out += halfBlocks[bits];
      return;
    case Rendering::braille:
      // U+2800 + bits in UTF-8.
      out += static_cast<char>(0xE2);
      // Mask 0x41, dots 1 and 7, gives the bytes E2 A1 81, which is U+2841.
      out += static_cast<char>(0xA0 | (bits >> 6));
      out += static_cast<char>(0x80 | (bits & 0x3F));
      return;
  }
}

}  // namespace

TextSize renderedSize(Rendering rendering, int width, int height) {
  const Cell cell = cellOf(rendering);
  // Rounds up so that a partial cell still gets a character: 160 x 43 takes 160 x 22 in half
  // blocks and 80 x 11 in Braille.
  return {(width + cell.width - 1) / cell.width, (height + cell.height - 1) / cell.height};
}

std::string renderFrame(Rendering rendering, const std::uint8_t* pixels, int width, int height) {
  const Cell cell = cellOf(rendering);
  const TextSize size = renderedSize(rendering, width, height);
  std::string out;
  // Each glyph takes at most three bytes, plus one line break per row.
  out.reserve(static_cast<std::size_t>(size.columns * 3 + 1) * size.rows);
  for (int row = 0; row < size.rows; ++row) {
    for (int column = 0; column < size.columns; ++column) {
      int bits = 0;
      for (int dy = 0; dy < cell.height; ++dy) {
        for (int dx = 0; dx < cell.width; ++dx) {
          const int x = column * cell.width + dx, y = row * cell.height + dy;
          // The bounds come first, so pixels is not read past the edge: in half blocks the last
          // row covers y 42 and 43, and 43 stays dark.
          if (x >= width || y >= height || pixels[y * width + x] == 0) continue;
          bits |=
              rendering == Rendering::braille ? brailleBit(dx, dy) : 1 << (dy * cell.width + dx);
        }
      }
      appendGlyph(out, rendering, bits);
    }
    out += '\n';
  }
  return out;
}
