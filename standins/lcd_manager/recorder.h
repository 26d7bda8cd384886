// Files the emulator leaves for people and scripts: a text line per call,
// each accepted frame as a PGM image with an index of their times, and a
// line per frame alone with its time on the host's wall clock (cheap enough
// for measuring a program that sends frames for minutes).
#pragma once

#include <cstdio>
#include <string>

#include "standins/lcd_manager/emulator_control.h"

namespace lcd_emulator {

class Recorder {
 public:
  Recorder() = default;
  Recorder(const Recorder&) = delete;
  Recorder& operator=(const Recorder&) = delete;
  ~Recorder();

  // Empty: no file. Both append to what is already there.
  void setLogPath(const std::string& path);
  void setFramesDir(const std::string& dir);
  void setFrameTimesPath(const std::string& path);
  void stop();  // closes all three

  void logCall(const CallRecord& call);
  void saveFrame(const FrameCapture& frame);

  // The arguments of a call as text, as they appear in the log.
  static std::string describe(const CallRecord& call);

 private:
  std::FILE* log_ = nullptr;
  std::string framesDir_;
  std::FILE* index_ = nullptr;
  std::FILE* times_ = nullptr;
};

}  // namespace lcd_emulator
