// Frames as 8-bit grey PNG files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The width x height grey image with each pixel enlarged scale x scale.
std::vector<std::uint8_t> enlargePixels(const std::uint8_t* pixels, int width, int height,
                                        int scale);

// Writes a width x height grey image, each pixel enlarged scale x scale.
// Returns false with a message when the file cannot be written.
bool writeGreyPng(const std::string& path, const std::uint8_t* pixels, int width, int height,
                  int scale, std::string* error);
