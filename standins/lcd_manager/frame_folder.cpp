/*
 * Reads a folder of recorded frames back into memory. The index file is walked line by line, and
 * each line's image is checked and loaded into the frame that carries its index. The first bad
 * line or image ends the read with false and a message in *error, which must not be null; frames
 * read before it stay in the list.
 */
#include "standins/lcd_manager/frame_folder.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

namespace lcd_emulator {

namespace {

// The recorder's own header: "P5\n160 43\n255\n", then the pixels.
bool readImage(const std::filesystem::path& path, RecordedFrame* frame, std::string* error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *error = path.string() + ": cannot be read";
    return false;
  }
  std::string magic;
  int width = 0, height = 0, maxval = 0;
  in >> magic >> width >> height >> maxval;
  // The extraction of 255 stops before the newline, so get() takes exactly that byte. The header
  // is then 3 + 7 + 4 = 14 bytes long and the next byte is the first pixel, even if its value is
  // that of a space.
  if (!in || magic != "P5" || width != lcd_abi::kFrameWidth || height != lcd_abi::kFrameHeight ||
      maxval != 255 || in.get() != '\n') {
    *error = path.string() + ": not a 160 x 43 PGM image of maxval 255";
    return false;
  }
  in.read(reinterpret_cast<char*>(frame->pixels.data()), lcd_abi::kFrameBytes);
  if (in.gcount() != static_cast<std::streamsize>(lcd_abi::kFrameBytes)) {
    *error = path.string() + ": not " + std::to_string(lcd_abi::kFrameBytes) + " pixels";
    return false;
  }
  // A frame written twice into one file, or with anything after it, is not the recorder's.
  if (in.peek() != std::char_traits<char>::eof()) {
    *error = path.string() + ": bytes left over after its " + std::to_string(lcd_abi::kFrameBytes) +
             " pixels";
    return false;
  }
  return true;
}

}  // namespace

bool readFrameFolder(const std::string& dir, std::vector<RecordedFrame>* frames,
                     std::string* error) {
  const std::filesystem::path folder(dir);
  const std::filesystem::path indexPath = folder / "frames.tsv";
  std::ifstream index(indexPath);
  if (!index) {
    *error = indexPath.string() + ": cannot be read";
    return false;
  }
  // Cleared only once the index is open, so a missing folder leaves the caller's list as it was.
  frames->clear();
  std::string line;
  for (int number = 1; std::getline(index, line); ++number) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Blank lines still count in number, which keeps messages in step with the file.
    if (line.empty()) continue;
    std::istringstream fields(line);
    RecordedFrame frame;
    // Has to parse as a number, but is not stored.
    std::uint64_t timeMs = 0;
    std::string file;
    fields >> frame.index >> timeMs >> file;
    if (!fields || file.empty() || file.find('/') != std::string::npos) {
      *error = indexPath.string() + ":" + std::to_string(number) + ": not INDEX TIME FILE";
      return false;
    }
    if (!readImage(folder / file, &frame, error)) return false;
    frames->push_back(frame);
  }
  return true;
}

}  // namespace lcd_emulator
