/*
 * Stores frames as numbered PNG files and lists them in frames.tsv, where an open index_ tells
 * write() that open() was given a directory; otherwise write() succeeds without touching the disk.
 */
#include "tools/lcd-sim/frame_sink.h"

#include <filesystem>

#include "tools/lcd-sim/png_writer.h"

bool FrameSink::open(const std::string& directory, int scale, std::string* error) {
  directory_ = directory;
  scale_ = scale;
  if (directory_.empty()) return true;
  std::error_code ec;
  std::filesystem::create_directories(directory_, ec);
  if (ec) {
    *error = "cannot create " + directory_ + ": " + ec.message();
    return false;
  }
  index_ = std::fopen((directory_ + "/frames.tsv").c_str(), "w");
  if (index_ == nullptr) {
    *error = "cannot write " + directory_ + "/frames.tsv";
    return false;
  }
  return true;
}

bool FrameSink::write(std::uint64_t index, std::uint64_t timeMs, const std::uint8_t* pixels,
                      std::string* error) {
  if (index_ == nullptr) return true;
  char name[32];
  std::snprintf(name, sizeof name, "%06llu.png", static_cast<unsigned long long>(index));
  // The picture comes first, so the index never names a frame whose PNG failed.
  if (!writeGreyPng(directory_ + "/" + name, pixels, 160, 43, scale_, error)) return false;
  std::fprintf(index_, "%llu\t%llu\t%s\n", static_cast<unsigned long long>(index),
               static_cast<unsigned long long>(timeMs), name);
  // Flushed per frame, so the rows so far survive an abrupt end of the process.
  std::fflush(index_);
  return true;
}

void FrameSink::close() {
  if (index_ != nullptr) std::fclose(index_);
  index_ = nullptr;
}
