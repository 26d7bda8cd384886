// An animated PNG read back independently of the simulator's writer: every
// chunk's CRC, the order and numbering the format asks for, and each frame
// inflated and unfiltered into pixels.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct ApngFrame {
  double delayMs = 0;
  std::vector<std::uint8_t> pixels;  // width x height grey bytes
};

struct Apng {
  int width = 0, height = 0;
  std::uint32_t plays = 0;  // 0: for ever
  std::vector<ApngFrame> frames;
};

// Reads an 8-bit grey, non-interlaced animation whose frames cover the whole
// image. Returns false with the first violation in `error`.
bool readApng(const std::string& path, Apng* out, std::string* error);
