#include "simulator/animation_writer.h"

#include <zlib.h>

#include <cerrno>
#include <cstring>

#include "simulator/png_writer.h"

// The file: PNG signature, IHDR, acTL (frame count patched at the end), then
// per frame an fcTL and its image data (IDAT for the first frame, which is
// also the still image, fdAT after it), IEND. Whole frames only, no blending.

namespace {

constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};

void put32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8)
    out.push_back(static_cast<std::uint8_t>(value >> shift));
}

void put16(std::vector<std::uint8_t>& out, std::uint16_t value) {
  out.push_back(static_cast<std::uint8_t>(value >> 8));
  out.push_back(static_cast<std::uint8_t>(value));
}

// A delay as the fraction the format holds in two 16-bit numbers.
void putDelay(std::vector<std::uint8_t>& out, std::uint64_t ms) {
  std::uint64_t denominator = 1000;
  while (ms > 0xFFFF && denominator > 1) {
    ms /= 10;
    denominator /= 10;
  }
  put16(out, static_cast<std::uint16_t>(ms > 0xFFFF ? 0xFFFF : ms));
  put16(out, static_cast<std::uint16_t>(denominator));
}

}  // namespace

AnimationWriter::~AnimationWriter() {
  if (file_ != nullptr) std::fclose(file_);
}

bool AnimationWriter::failed(std::string* error) {
  *error = "cannot write " + path_ + ": " + (errno != 0 ? std::strerror(errno) : "write error");
  if (file_ != nullptr) std::fclose(file_);
  file_ = nullptr;
  return false;
}

bool AnimationWriter::open(const std::string& path, int width, int height, int scale,
                           std::string* error) {
  path_ = path;
  width_ = width * scale;
  height_ = height * scale;
  scale_ = scale;
  errno = 0;
  file_ = std::fopen(path.c_str(), "wb");
  if (file_ == nullptr) return failed(error);
  std::vector<std::uint8_t> header;
  put32(header, static_cast<std::uint32_t>(width_));
  put32(header, static_cast<std::uint32_t>(height_));
  header.insert(header.end(), {8, 0 /* grey */, 0, 0, 0});
  std::vector<std::uint8_t> control;
  put32(control, 0);  // frames: patched by close()
  put32(control, 0);  // loop for ever
  if (std::fwrite(kSignature, 1, sizeof kSignature, file_) != sizeof kSignature ||
      !writeChunk("IHDR", header)) {
    return failed(error);
  }
  controlOffset_ = std::ftell(file_);
  if (controlOffset_ < 0 || !writeChunk("acTL", control) || std::fflush(file_) != 0) {
    return failed(error);
  }
  return true;
}

bool AnimationWriter::writeChunk(const char* type, const std::vector<std::uint8_t>& data) {
  chunk_.clear();
  put32(chunk_, static_cast<std::uint32_t>(data.size()));
  chunk_.insert(chunk_.end(), type, type + 4);
  chunk_.insert(chunk_.end(), data.begin(), data.end());
  const uLong crc =
      crc32(crc32(0, nullptr, 0), chunk_.data() + 4, static_cast<uInt>(chunk_.size() - 4));
  put32(chunk_, static_cast<std::uint32_t>(crc));
  return std::fwrite(chunk_.data(), 1, chunk_.size(), file_) == chunk_.size();
}

bool AnimationWriter::writePending(std::uint64_t untilMs) {
  std::vector<std::uint8_t> control;
  put32(control, sequence_++);
  put32(control, static_cast<std::uint32_t>(width_));
  put32(control, static_cast<std::uint32_t>(height_));
  put32(control, 0);  // x
  put32(control, 0);  // y
  putDelay(control, untilMs - pendingMs_);
  control.push_back(0);  // leave the frame as it is
  control.push_back(0);  // replace, no blending
  if (!writeChunk("fcTL", control)) return false;

  // Scanlines each behind filter type 0, deflated in one stream.
  const std::vector<std::uint8_t> image =
      enlargePixels(pending_.data(), width_ / scale_, height_ / scale_, scale_);
  packed_.clear();
  for (int y = 0; y < height_; ++y) {
    packed_.push_back(0);
    packed_.insert(packed_.end(), image.begin() + y * width_, image.begin() + (y + 1) * width_);
  }
  // fdAT's data begins with its sequence number.
  const std::size_t start = frames_ > 0 ? 4 : 0;
  uLongf size = compressBound(static_cast<uLong>(packed_.size()));
  std::vector<std::uint8_t> data(start + size);
  if (start != 0) {
    const std::uint32_t number = sequence_++;
    for (int i = 0; i < 4; ++i) data[i] = static_cast<std::uint8_t>(number >> (24 - 8 * i));
  }
  if (compress2(data.data() + start, &size, packed_.data(), static_cast<uLong>(packed_.size()),
                Z_BEST_COMPRESSION) != Z_OK) {
    return false;
  }
  data.resize(start + size);
  if (!writeChunk(frames_ == 0 ? "IDAT" : "fdAT", data)) return false;
  ++frames_;
  return std::fflush(file_) == 0;
}

bool AnimationWriter::add(const std::uint8_t* pixels, std::uint64_t timeMs, std::string* error) {
  if (file_ == nullptr) return true;
  const std::size_t bytes = static_cast<std::size_t>(width_ / scale_) * (height_ / scale_);
  if (hasPending_ && std::memcmp(pending_.data(), pixels, bytes) == 0) return true;
  errno = 0;
  if (hasPending_ && timeMs > pendingMs_ && !writePending(timeMs)) return failed(error);
  pending_.assign(pixels, pixels + bytes);
  pendingMs_ = timeMs;
  hasPending_ = true;
  return true;
}

bool AnimationWriter::close(std::uint64_t endMs, std::string* error) {
  if (file_ == nullptr) return true;
  errno = 0;
  if (!hasPending_) {
    std::fclose(file_);
    file_ = nullptr;
    std::remove(path_.c_str());
    return true;
  }
  // The last frame stays at least a moment before the loop starts again.
  if (!writePending(endMs > pendingMs_ ? endMs : pendingMs_ + 1) || !writeChunk("IEND", {})) {
    return failed(error);
  }
  std::vector<std::uint8_t> count;
  put32(count, frames_);
  put32(count, 0);
  // The acTL chunk again, now with its count and CRC.
  if (std::fseek(file_, controlOffset_, SEEK_SET) != 0 || !writeChunk("acTL", count)) {
    return failed(error);
  }
  std::FILE* file = file_;
  file_ = nullptr;
  hasPending_ = false;
  if (std::fclose(file) != 0) return failed(error);
  return true;
}
