/*
 * Parses an animated PNG chunk by chunk and turns its frames into plain grey pixels, refusing the
 * file at the first rule it breaks. readApng checks signature, lengths, CRCs and chunk order, and
 * gathers the compressed bytes of one frame at a time. A frame is finished when the next fcTL or
 * IEND arrives; decode then inflates its data and reverses the row filters. The sizes from IHDR
 * must therefore be known before a frame is closed. On failure the output can hold the frames read
 * so far.
 */
#include "tests/simulator/apng_reader.h"

#include <zlib.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

namespace {

// Each byte is widened to 32 unsigned bits first, since a byte of 0x80 or more shifted by 24 as an
// int would reach the sign bit.
std::uint32_t be32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

std::uint16_t be16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] << 8 | p[1]); }

// Picks the neighbour nearest to a + b - c, with ties going to a, then b. For a=10, b=20, c=15 the
// estimate is 15, the distances are 5, 5 and 0, and c is taken.
int paeth(int a, int b, int c) {
  const int p = a + b - c;
  const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

// Inflates and undoes the five filter types for one byte per pixel.
bool decode(const std::vector<std::uint8_t>& data, int width, int height,
            std::vector<std::uint8_t>* pixels, std::string* error) {
  // Each row carries one filter byte before its pixels: a 160 x 43 image inflates to 161 * 43 =
  // 6923 bytes.
  std::vector<std::uint8_t> raw(static_cast<std::size_t>(width + 1) * height);
  uLongf size = static_cast<uLongf>(raw.size());
  // uncompress fails when the data needs more room than this; data that inflates to less succeeds,
  // so the size it wrote back is compared too.
  if (uncompress(raw.data(), &size, data.data(), static_cast<uLong>(data.size())) != Z_OK ||
      size != raw.size()) {
    *error = "image data does not inflate to " + std::to_string(raw.size()) + " bytes";
    return false;
  }
  pixels->assign(static_cast<std::size_t>(width) * height, 0);
  for (int y = 0; y < height; ++y) {
    const std::uint8_t filter = raw[static_cast<std::size_t>(y) * (width + 1)];
    const std::uint8_t* in = &raw[static_cast<std::size_t>(y) * (width + 1) + 1];
    std::uint8_t* row = &(*pixels)[static_cast<std::size_t>(y) * width];
    // Points into the finished pixels, not into raw, because the filters predict from values
    // already restored.
    const std::uint8_t* up = y > 0 ? row - width : nullptr;
    for (int x = 0; x < width; ++x) {
      // Neighbours outside the image count as 0.
      const int a = x > 0 ? row[x - 1] : 0, b = up ? up[x] : 0, c = up && x > 0 ? up[x - 1] : 0;
      int predicted = 0;
      switch (filter) {
        case 0:
          predicted = 0;
          break;
        case 1:
          predicted = a;
          break;
        case 2:
          predicted = b;
          break;
        case 3:
          // The sum is an int, so 200 and 100 give 150 without losing the carry.
          predicted = (a + b) / 2;
          break;
        case 4:
          predicted = paeth(a, b, c);
          break;
        default:
          *error = "row " + std::to_string(y) + " has filter type " + std::to_string(filter);
          return false;
      }
      // The sum is kept modulo 256, as the filters require: 200 + 100 becomes 44.
      row[x] = static_cast<std::uint8_t>(in[x] + predicted);
    }
  }
  return true;
}

}  // namespace

bool readApng(const std::string& path, Apng* out, std::string* error) {
  std::ifstream in(path, std::ios::binary);
  // A file that cannot be opened reads as empty and is reported as having no signature.
  const std::vector<std::uint8_t> file{std::istreambuf_iterator<char>(in), {}};
  static const std::uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  if (file.size() < 8 || !std::equal(signature, signature + 8, file.begin())) {
    *error = "no PNG signature";
    return false;
  }
  *out = Apng{};
  // fcTL and fdAT chunks share one sequence, starting at 0.
  std::uint32_t declaredFrames = 0, nextSequence = 0;
  bool seenHeader = false, seenControl = false, seenData = false, seenEnd = false;
  bool frameOpen = false;  // an fcTL waits for its data
  double delayMs = 0;
  std::vector<std::uint8_t> data;
  auto closeFrame = [&]() {
    // Called at the first fcTL too, when there is nothing to finish yet.
    if (!frameOpen) return true;
    ApngFrame frame;
    frame.delayMs = delayMs;
    if (!decode(data, out->width, out->height, &frame.pixels, error)) return false;
    out->frames.push_back(std::move(frame));
    data.clear();
    frameOpen = false;
    return true;
  };
  std::size_t at = 8;
  std::string previousType;
  while (at < file.size()) {
    if (seenEnd) {
      *error = "bytes after IEND";
      return false;
    }
    // Twelve bytes is the smallest chunk: length, type and CRC with an empty body.
    if (file.size() - at < 12) {
      *error = "truncated chunk at " + std::to_string(at);
      return false;
    }
    const std::uint32_t length = be32(&file[at]);
    // Subtracting is possible because the check above ensured 12 bytes; a huge length then cannot
    // wrap the comparison.
    if (file.size() - at - 12 < length) {
      *error = "chunk at " + std::to_string(at) + " runs past the end";
      return false;
    }
    const std::string type(file.begin() + at + 4, file.begin() + at + 8);
    const std::uint8_t* body = &file[at + 8];
    // The CRC covers the type and the body but not the length field, hence length + 4 bytes.
    const uLong crc = crc32(crc32(0, nullptr, 0), &file[at + 4], length + 4);
    if (crc != be32(body + length)) {
      *error = "bad CRC in " + type;
      return false;
    }
    at += 12 + length;
    if (!seenHeader && type != "IHDR") {
      *error = "first chunk is " + type;
      return false;
    }
    if (type == "IHDR") {
      if (length != 13 || body[8] != 8 || body[9] != 0 || body[12] != 0) {
        *error = "not an 8-bit grey non-interlaced image";
        return false;
      }
      out->width = static_cast<int>(be32(body));
      out->height = static_cast<int>(be32(body + 4));
      seenHeader = true;
    } else if (type == "acTL") {
      if (seenData || length != 8) {
        *error = "acTL after the image data or of length " + std::to_string(length);
        return false;
      }
      declaredFrames = be32(body);
      out->plays = be32(body + 4);
      seenControl = true;
    } else if (type == "fcTL") {
      if (!closeFrame()) return false;
      if (length != 26 || be32(body) != nextSequence++) {
        *error = "fcTL out of sequence";
        return false;
      }
      if (be32(body + 4) != static_cast<std::uint32_t>(out->width) ||
          be32(body + 8) != static_cast<std::uint32_t>(out->height) || be32(body + 12) != 0 ||
          be32(body + 16) != 0 || body[24] != 0 || body[25] != 0) {
        *error = "a frame that is not the whole image replaced";
        return false;
      }
      const std::uint16_t denominator = be16(body + 22);
      // A denominator of 0 counts as 100, so 10/0 means 100 ms.
      delayMs = be16(body + 20) * 1000.0 / (denominator == 0 ? 100 : denominator);
      frameOpen = true;
    } else if (type == "IDAT") {
      // IDAT holds the first frame alone, and its chunks must follow one another directly.
      if (!seenControl || !frameOpen || !out->frames.empty() ||
          (previousType != "fcTL" && previousType != "IDAT")) {
        *error = "IDAT without a first fcTL before it";
        return false;
      }
      data.insert(data.end(), body, body + length);
      seenData = true;
    } else if (type == "fdAT") {
      // The length is tested before the sequence number is read, as a shorter body would not hold
      // one.
      if (!seenData || !frameOpen || length < 4 || be32(body) != nextSequence++) {
        *error = "fdAT out of place or sequence";
        return false;
      }
      data.insert(data.end(), body + 4, body + length);
    } else if (type == "IEND") {
      if (!closeFrame()) return false;
      seenEnd = true;
    } else if (!(type[0] & 0x20)) {
      *error = "unknown critical chunk " + type;
      // Bit 0x20 of the first letter makes it lower case and the chunk optional. Optional chunks
      // are skipped, but they still count as previousType, so one between two IDATs is refused.
      return false;
    }
    previousType = type;
  }
  if (!seenEnd) {
    *error = "no IEND";
    return false;
  }
  if (declaredFrames != out->frames.size()) {
    *error = "acTL declares " + std::to_string(declaredFrames) + " frames, the file holds " +
             std::to_string(out->frames.size());
    return false;
  }
  return true;
}
