/*
 * Passes each frame to the animation and, when a directory was named, also to a numbered PNG with
 * a row in frames.tsv. An open index_ is what switches the frame files on, so open comes before
 * any write, and close finishes both outputs.
 */
#include "simulator/frame_sink.h"

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "simulator/png_writer.h"

namespace {

constexpr int kWidth = 160;
constexpr int kHeight = 43;

}  // namespace

bool FrameSink::open(const std::string& directory, const std::string& animationPath, int scale,
                     std::string* error) {
  directory_ = directory;
  animationPath_ = animationPath;
  scale_ = scale;
  if (!directory_.empty() && !openIndex(error)) return false;
  // Reached only once the index is open or not wanted, so a bad directory leaves no animation file
  // behind.
  return animationPath.empty() || animation_.open(animationPath, kWidth, kHeight, scale, error);
}

bool FrameSink::openIndex(std::string* error) {
  std::error_code ec;
  std::filesystem::create_directories(directory_, ec);
  if (ec) {
    *error = "cannot create " + directory_ + ": " + ec.message();
    return false;
  }
  index_ = std::fopen((directory_ + "/frames.tsv").c_str(), "w");
  if (index_ == nullptr) {
    *error = "cannot write " + directory_ + "/frames.tsv: " + std::strerror(errno);
    return false;
  }
  return true;
}

bool FrameSink::write(std::uint64_t index, std::uint64_t timeMs, const std::uint8_t* pixels,
                      std::string* error) {
  // Without an animation file, add does nothing and returns true, so no check is needed here.
  if (!animation_.add(pixels, timeMs, error)) return false;
  if (index_ == nullptr) return true;
  char name[32];
  // Padding to six digits keeps names in order: 42 becomes 000042.png. Longer numbers simply
  // widen, and even 20 digits fit the 32 bytes.
  std::snprintf(name, sizeof name, "%06llu.png", static_cast<unsigned long long>(index));
  if (!writeGreyPng(directory_ + "/" + name, pixels, kWidth, kHeight, scale_, error)) {
    return false;
  }
  errno = 0;
  // The row follows its PNG, so the index names no image that failed to write, and flushing puts
  // each row in the file as the run proceeds.
  if (std::fprintf(index_, "%llu\t%llu\t%s\n", static_cast<unsigned long long>(index),
                   static_cast<unsigned long long>(timeMs), name) < 0 ||
      std::fflush(index_) != 0) {
    *error = "cannot write " + directory_ + "/frames.tsv: " + std::strerror(errno);
    return false;
  }
  return true;
}

bool FrameSink::close(std::uint64_t endMs, std::string* error, std::string* note) {
  bool ok = animation_.close(endMs, error);
  // A successful close with zero frames means the animation file was removed, which is worth a
  // note but is not an error.
  if (ok && !animationPath_.empty() && animation_.frames() == 0) {
    *note = "no frame was accepted: " + animationPath_ + " not written";
  }
  animationPath_.clear();
  if (index_ != nullptr) {
    errno = 0;
    // The index is closed even after the animation failed, but the first error's message is kept.
    if (std::fclose(index_) != 0 && ok) {
      *error = "cannot write " + directory_ + "/frames.tsv: " + std::strerror(errno);
      ok = false;
    }
  }
  index_ = nullptr;
  return ok;
}
