// The live display: the LCD drawn on the terminal in the largest rendering
// that fits, redrawn in place, and again at once when the terminal is
// resized.
#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <string>

class TerminalDisplay {
 public:
  TerminalDisplay();
  ~TerminalDisplay();
  TerminalDisplay(const TerminalDisplay&) = delete;
  TerminalDisplay& operator=(const TerminalDisplay&) = delete;

  // Raw keyboard input, a hidden cursor and a watch on the terminal's size;
  // undone by restore().
  void start(const std::string& title);
  void show(const std::uint8_t* pixels, std::uint64_t frameIndex, std::uint64_t timeMs);
  void restore();

  // The soft-button word of the key last pressed, reported by one read;
  // -1 for 'q'. Non-blocking.
  int pollKey();
  // Keys from standard input without a display (a headless run driven by
  // a test).
  void readKeys() { keysOnly_ = true; }

 private:
  void watchResizes();
  void draw(bool clear);  // with mutex_ held

  std::mutex mutex_;
  bool started_ = false;
  bool hasFrame_ = false;
  bool keysOnly_ = false;
  std::string title_;
  std::string pendingInput_;
  std::array<std::uint8_t, 160 * 43> frame_{};
  std::uint64_t frameIndex_ = 0, timeMs_ = 0;
};
