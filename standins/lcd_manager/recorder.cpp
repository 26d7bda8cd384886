/*
 * Writes calls and accepted frames to files as they happen. Each output has its own handle or
 * directory, empty while that output is off, and the writing methods skip an output that is off,
 * so callers need not check. The setters switch outputs on and off independently, and stop() goes
 * through them with empty paths. Text lines are flushed one by one, so those already written
 * outlast a crash of the process.
 */
#include "standins/lcd_manager/recorder.h"

#include <chrono>
#include <cinttypes>
#include <cstring>
#include <filesystem>

namespace lcd_emulator {

Recorder::~Recorder() { stop(); }

namespace {

// Closes what `file` had open and opens `path` for appending (none for "").
void reopenForAppending(std::FILE*& file, const std::string& path) {
  // The handle must become null here: with an empty path, or when fopen fails, nothing else would
  // keep the writers off a closed file.
  if (file != nullptr) {
    std::fclose(file);
    file = nullptr;
  }
  if (!path.empty()) file = std::fopen(path.c_str(), "a");
}

}  // namespace

void Recorder::setLogPath(const std::string& path) { reopenForAppending(log_, path); }

void Recorder::setFramesDir(const std::string& dir) {
  if (index_ != nullptr) {
    std::fclose(index_);
    index_ = nullptr;
  }
  framesDir_ = dir;
  if (dir.empty()) {
    return;
  }
  // With an error code the call does not throw on a file system error; a directory that can't be
  // made shows up as a null index_ from the fopen below.
  std::error_code ignored;
  std::filesystem::create_directories(dir, ignored);
  index_ = std::fopen((std::filesystem::path(dir) / "frames.tsv").string().c_str(), "a");
}

void Recorder::setFrameTimesPath(const std::string& path) { reopenForAppending(times_, path); }

void Recorder::stop() {
  setLogPath({});
  setFramesDir({});
  setFrameTimesPath({});
}

std::string Recorder::describe(const CallRecord& call) {
  // snprintf cuts a longer text, such as one with a very long display name, to 511 characters and
  // a terminator.
  char text[512];
  switch (call.op) {
    case Slot::connect:
      if (call.nullPointer) {
        return "record=null";
      }
      std::snprintf(text, sizeof text, "displayName=\"%s\" words=%u,%u,%u,%u connection=%d",
                    call.displayName.c_str(), call.words[0], call.words[1], call.words[2],
                    call.words[3], call.connection);
      return text;
    case Slot::disconnect:
      std::snprintf(text, sizeof text, "connection=%d", call.connection);
      return text;
    case Slot::enumerate:
      std::snprintf(text, sizeof text, "connection=%d device=%d%s", call.connection, call.device,
                    call.nullPointer ? " info=null" : "");
      return text;
    case Slot::open:
      if (call.nullPointer) {
        return "record=null";
      }
      std::snprintf(text, sizeof text, "connection=%d words=%u,%u,%u device=%d", call.connection,
                    call.words[0], call.words[1], call.words[2], call.device);
      return text;
    case Slot::close:
      std::snprintf(text, sizeof text, "device=%d", call.device);
      return text;
    case Slot::readSoftButtons:
      if (call.nullPointer) {
        std::snprintf(text, sizeof text, "device=%d word=null", call.device);
      } else {
        // Padded to eight digits: a word of 8 reads 0x00000008.
        std::snprintf(text, sizeof text, "device=%d word=0x%08x", call.device, call.buttonWord);
      }
      return text;
    case Slot::updateBitmap:
      std::snprintf(text, sizeof text, "device=%d%s format=%u updateWord=0x%08x slept=%u",
                    call.device, call.nullPointer ? " frame=null" : "", call.format,
                    call.updateWord, call.sleptMs);
      return text;
    case Slot::init:
    case Slot::deInit:
    case Slot::slot2:
      break;
  }
  // A dash keeps the arguments column filled for calls that have none to show.
  return "-";
}

void Recorder::logCall(const CallRecord& call) {
  if (log_ == nullptr) {
    return;
  }
  std::fprintf(log_, "%" PRIu64 "\t%s\t%s\t%u\n", call.timeMs, call.name.c_str(),
               describe(call).c_str(), call.result);
  std::fflush(log_);
}

void Recorder::saveFrame(const FrameCapture& frame) {
  // Comes before the directory check, so frame times can be recorded without any images.
  if (times_ != nullptr) {
    const auto wallUs = std::chrono::duration_cast<std::chrono::microseconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
    std::fprintf(times_, "%" PRIu64 "\t%" PRIu64 "\t%lld\n", frame.index, frame.timeMs,
                 static_cast<long long>(wallUs));
    std::fflush(times_);
  }
  if (framesDir_.empty()) {
    return;
  }
  char name[32];
  // Frame 7 becomes 000007.pgm; an index past 999999 just gets longer, and even 20 digits fit the
  // buffer.
  std::snprintf(name, sizeof name, "%06" PRIu64 ".pgm", frame.index);
  std::FILE* image = std::fopen((std::filesystem::path(framesDir_) / name).string().c_str(), "wb");
  if (image != nullptr) {
    // Binary PGM: the pixels follow the header's last newline directly, one byte each.
    std::fprintf(image, "P5\n%d %d\n255\n", lcd_abi::kFrameWidth, lcd_abi::kFrameHeight);
    std::fwrite(frame.pixels.data(), 1, frame.pixels.size(), image);
    std::fclose(image);
  }
  if (index_ != nullptr) {
    std::fprintf(index_, "%" PRIu64 "\t%" PRIu64 "\t%s\n", frame.index, frame.timeMs, name);
    std::fflush(index_);
  }
}

}  // namespace lcd_emulator
