/*
 * Enlarges a grey frame in memory and writes it as a PNG through libpng. The enlarged copy is
 * complete before the file is opened, and a failure to open, write or close gives false with the
 * path and a reason in *error.
 */
#include "simulator/png_writer.h"

#include <png.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

std::vector<std::uint8_t> enlargePixels(const std::uint8_t* pixels, int width, int height,
                                        int scale) {
  const std::size_t outWidth = static_cast<std::size_t>(width) * scale;
  std::vector<std::uint8_t> out(outWidth * height * scale);
  std::uint8_t* row = out.data();
  for (int y = 0; y < height; ++y) {
    // With width 2 and scale 3, x runs from 0 to 5 and x / 3 picks pixels 0 0 0 1 1 1. The
    // finished row is then copied for the other scale - 1 rows.
    for (std::size_t x = 0; x < outWidth; ++x) row[x] = pixels[y * width + x / scale];
    for (int k = 1; k < scale; ++k) std::memcpy(row + k * outWidth, row, outWidth);
    row += outWidth * scale;
  }
  return out;
}

bool writeGreyPng(const std::string& path, const std::uint8_t* pixels, int width, int height,
                  int scale, std::string* error) {
  // libpng's simplified API keeps its error jumps inside libpng: nothing of
  // ours is skipped when a write fails.
  const std::vector<std::uint8_t> image = enlargePixels(pixels, width, height, scale);
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) {
    *error = "cannot write " + path + ": " + std::strerror(errno);
    return false;
  }
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  png.width = static_cast<png_uint_32>(width * scale);
  png.height = static_cast<png_uint_32>(height * scale);
  png.format = PNG_FORMAT_GRAY;
  errno = 0;
  // Flushing here brings out errors of buffered data while errno still belongs to the write.
  const bool written = png_image_write_to_stdio(&png, file, 0, image.data(), 0, nullptr) != 0 &&
                       std::fflush(file) == 0;
  // Taken before the cleanup below can change errno; libpng's own message serves when no system
  // call set it.
  std::string detail = errno != 0 ? std::strerror(errno) : png.message;
  png_image_free(&png);
  errno = 0;
  // Closing can fail even after a good flush, so it counts towards success and has its own errno.
  const bool closed = std::fclose(file) == 0;
  if (written && closed) return true;
  if (written) detail = std::strerror(errno);
  *error = "cannot write " + path + ": " + detail;
  return false;
}
