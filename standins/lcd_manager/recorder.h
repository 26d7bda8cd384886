// Files the emulator leaves for people and scripts: a text line per call and
// each accepted frame as a PGM image with an index of their times. Also the
// records' full text form, for handing them from one process to another.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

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
  void stop();  // closes both

  void logCall(const CallRecord& call);
  void saveFrame(const FrameCapture& frame);

  // The arguments of a call as text, as they appear in the log.
  static std::string describe(const CallRecord& call);

 private:
  std::FILE* log_ = nullptr;
  std::string framesDir_;
  std::FILE* index_ = nullptr;
};

// A call record or an accepted frame as one line of space-separated fields, and
// back; every field survives the round trip. Parsing fails on a line of another
// shape and then leaves the record as it was.
std::string callText(const CallRecord& call);
bool parseCallText(std::string_view text, CallRecord* call);
std::string frameText(const FrameCapture& frame);
bool parseFrameText(std::string_view text, FrameCapture* frame);

// Any bytes as one field without spaces ("x" and two hex digits a byte), and back.
std::string hexField(std::string_view bytes);
bool parseHexField(std::string_view field, std::string* bytes);

}  // namespace lcd_emulator
