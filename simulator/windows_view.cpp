// lcd-wine-view: the Windows program's frames, as the LCD manager emulator
// DLL writes them under Wine, shown live in the simulator's terminal
// display; its keys go back to the DLL as presses.
//
//   lcd-wine-view FRAMES_DIR PRESSES_FILE PID TITLE
//
// FRAMES_DIR is the DLL's EZR_LCD_EMU_FRAMES, PRESSES_FILE its
// EZR_LCD_EMU_PRESSES, PID the process whose end ends the view. Ends with 0
// on q, 1 when PID ended first, 2 for bad arguments. Headless (standard
// output not a terminal) it reads the keys from standard input and writes
// one line per frame shown, "frame INDEX TIME_MS FILE", and keeps the
// frame files; live it removes each once shown.
#include <signal.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "simulator/terminal_display.h"

namespace {

constexpr std::size_t kFrameBytes = 160 * 43;

// The lines of frames.tsv not read yet, as the DLL appends them (CRLF under
// Wine); a line still being written waits for the next call.
class FrameIndex {
 public:
  explicit FrameIndex(std::filesystem::path path) : path_(std::move(path)) {}
  bool next(std::string* line) {
    std::ifstream file(path_, std::ios::binary);
    if (!file) return false;
    file.seekg(static_cast<std::streamoff>(read_));
    std::string text;
    if (!std::getline(file, text) || file.eof()) return false;  // no complete line
    read_ += text.size() + 1;
    if (!text.empty() && text.back() == '\r') text.pop_back();
    *line = text;
    return true;
  }

 private:
  std::filesystem::path path_;
  std::size_t read_ = 0;
};

bool readPixels(const std::filesystem::path& file, std::array<std::uint8_t, kFrameBytes>* pixels) {
  std::ifstream image(file, std::ios::binary | std::ios::ate);
  if (!image || image.tellg() < static_cast<std::streamoff>(kFrameBytes)) return false;
  image.seekg(-static_cast<std::streamoff>(kFrameBytes), std::ios::end);  // the PGM's pixels end it
  return static_cast<bool>(image.read(reinterpret_cast<char*>(pixels->data()), kFrameBytes));
}

// Still running, not only not yet reaped: the caller waits for the view
// before it reaps the program.
bool running(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  if (!std::getline(stat, text)) return ::kill(pid, 0) == 0;
  const std::size_t end = text.rfind(')');  // the name may hold anything
  return end != std::string::npos && end + 2 < text.size() && text[end + 2] != 'Z';
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: lcd-wine-view FRAMES_DIR PRESSES_FILE PID TITLE\n");
    return 2;
  }
  const std::filesystem::path frames = argv[1];
  const std::string presses = argv[2];
  const pid_t program = static_cast<pid_t>(std::atol(argv[3]));
  const bool live = isatty(STDOUT_FILENO) != 0;
  TerminalDisplay display;
  if (live) {
    display.start(argv[4]);
  } else {
    display.readKeys();
  }
  FrameIndex index(frames / "frames.tsv");
  std::array<std::uint8_t, kFrameBytes> pixels{};
  for (;;) {
    std::string line;
    while (index.next(&line)) {
      unsigned long long frame = 0, timeMs = 0;
      char name[64] = {};
      if (std::sscanf(line.c_str(), "%llu\t%llu\t%63s", &frame, &timeMs, name) != 3) continue;
      if (!readPixels(frames / name, &pixels)) continue;
      if (live) {
        display.show(pixels.data(), frame, timeMs);
        std::error_code ignored;
        std::filesystem::remove(frames / name, ignored);  // a long session stays small
      } else {
        std::printf("frame %llu %llu %s\n", frame, timeMs, name);
        std::fflush(stdout);
      }
    }
    const int key = display.pollKey();
    if (key < 0) {
      display.restore();
      return 0;
    }
    if (key > 0) {
      std::ofstream(presses, std::ios::app | std::ios::binary) << key << '\n';
    }
    if (!running(program)) {
      display.restore();
      return 1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(15));
  }
}
