/*
 * Writes 8-bit greyscale pixels as a PNG through libpng, enlarging each pixel to a square of scale
 * by scale.
 */
#include "tools/lcd-sim/png_writer.h"

#include <png.h>

#include <cstdio>
#include <vector>

bool writeGreyPng(const std::string& path, const std::uint8_t* pixels, int width, int height,
                  int scale, std::string* error) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) {
    *error = "cannot write " + path;
    return false;
  }
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  // An error in the libpng calls below jumps back to this setjmp with a non-zero result, so this
  // one branch cleans up for all of them.
  if (png == nullptr || info == nullptr || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
    *error = "libpng failed writing " + path;
    return false;
  }
  png_init_io(png, file);
  const int outWidth = width * scale;
  png_set_IHDR(png, info, outWidth, height * scale, 8, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  std::vector<png_byte> row(outWidth);
  for (int y = 0; y < height; ++y) {
    // With scale 3, columns 0 to 2 take pixel 0 and columns 3 to 5 take pixel 1.
    for (int x = 0; x < outWidth; ++x) row[x] = pixels[y * width + x / scale];
    for (int k = 0; k < scale; ++k) png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  // Closing flushes buffered data, so a full disk may show only here.
  const bool closed = std::fclose(file) == 0;
  if (!closed) *error = "cannot finish " + path;
  return closed;
}
