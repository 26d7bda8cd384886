// The accepted frames as one animated PNG that plays them with their timing.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

class AnimationWriter {
 public:
  AnimationWriter() = default;
  AnimationWriter(const AnimationWriter&) = delete;
  AnimationWriter& operator=(const AnimationWriter&) = delete;
  ~AnimationWriter();

  // Creates the file for width x height frames, each pixel enlarged scale x
  // scale. The calls return false with a message when the file cannot be
  // written.
  bool open(const std::string& path, int width, int height, int scale, std::string* error);
  // A frame shown from timeMs on. A frame like the one before only lengthens
  // it; one at the same time replaces it.
  bool add(const std::uint8_t* pixels, std::uint64_t timeMs, std::string* error);
  // Shows the last frame until endMs and completes the file. Without any
  // frame the file is removed: an image needs one.
  bool close(std::uint64_t endMs, std::string* error);
  std::uint32_t frames() const { return frames_; }

 private:
  bool writeChunk(const char* type, const std::vector<std::uint8_t>& data);
  bool writePending(std::uint64_t untilMs);
  bool failed(std::string* error);

  std::string path_;
  std::FILE* file_ = nullptr;
  int width_ = 0, height_ = 0, scale_ = 1;
  long controlOffset_ = 0;  // acTL, rewritten once the frame count is known
  std::uint32_t frames_ = 0;
  std::uint32_t sequence_ = 0;
  bool hasPending_ = false;
  std::vector<std::uint8_t> pending_;
  std::uint64_t pendingMs_ = 0;
  std::vector<std::uint8_t> chunk_, packed_;
};
