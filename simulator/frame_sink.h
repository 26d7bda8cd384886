// Where the simulator puts the frames the display accepted: PNG files with
// an index, and an animation of them all.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "simulator/animation_writer.h"

class FrameSink {
 public:
  // An empty directory name writes no frame files, an empty animation path
  // no animation. Every call returns false with a message when a file
  // cannot be written.
  bool open(const std::string& directory, const std::string& animationPath, int scale,
            std::string* error);
  bool write(std::uint64_t index, std::uint64_t timeMs, const std::uint8_t* pixels,
             std::string* error);
  // endMs: when the run ended, the end of the last frame in the animation.
  // `note` tells of an animation left out for want of frames.
  bool close(std::uint64_t endMs, std::string* error, std::string* note);

 private:
  bool openIndex(std::string* error);

  std::string directory_;
  int scale_ = 1;
  std::FILE* index_ = nullptr;
  std::string animationPath_;
  AnimationWriter animation_;
};
