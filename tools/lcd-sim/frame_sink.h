// Where the simulator puts the frames the display accepted: PNG files with
// an index, and the terminal.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

class FrameSink {
 public:
  // An empty directory name writes no files.
  bool open(const std::string& directory, int scale, std::string* error);
  bool write(std::uint64_t index, std::uint64_t timeMs, const std::uint8_t* pixels,
             std::string* error);
  void close();

 private:
  std::string directory_;
  int scale_ = 1;
  std::FILE* index_ = nullptr;
};
