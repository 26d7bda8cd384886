// The live display: the LCD drawn on the terminal with half blocks, two
// pixel rows per text row, redrawn in place.
#pragma once

#include <cstdint>
#include <string>

class TerminalDisplay {
 public:
  TerminalDisplay();
  ~TerminalDisplay();
  TerminalDisplay(const TerminalDisplay&) = delete;
  TerminalDisplay& operator=(const TerminalDisplay&) = delete;

  // Raw keyboard input and a hidden cursor; undone by restore().
  void start(const std::string& title);
  void show(const std::uint8_t* pixels, std::uint64_t frameIndex, std::uint64_t timeMs);
  // Prints a line below the display (a message box, the end of the run).
  void note(const std::string& text);
  void restore();

  // The soft-button word of the key last pressed, reported by one read;
  // -1 for 'q'. Non-blocking.
  int pollKey();

 private:
  bool started_ = false;
  std::string title_;
  std::string pendingInput_;
};

// Renders the frame as text: one line per two pixel rows.
std::string renderHalfBlocks(const std::uint8_t* pixels, int width, int height);
