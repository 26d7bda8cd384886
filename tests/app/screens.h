// Telling the applet's screens apart in a captured frame, by what they read.
#pragma once

#include <algorithm>
#include <ostream>

#include "lcd/lcd_frame.h"
#include "standins/lcd_manager/emulator_control.h"
#include "tests/support/frame_reader.h"

// Names the screen in a frame by reading text at fixed positions; toFrame turns an emulator
// capture into the LcdFrame that screenOf reads.
enum class ShownScreen { title, processor, clocks, unknown };

inline std::ostream& operator<<(std::ostream& out, ShownScreen s) {
  // Indexed by the enumerator's value, so both lists must keep the same order.
  const char* names[] = {"title", "processor", "clocks", "unknown"};
  return out << names[static_cast<int>(s)];
}

inline LcdFrame toFrame(const lcd_emulator::FrameCapture& capture) {
  LcdFrame frame;
  std::copy(capture.pixels.begin(), capture.pixels.end(), frame.begin());
  return frame;
}

inline ShownScreen screenOf(const LcdFrame& frame) {
  if (readText(frame, 35, 30, 11) == "System Info") return ShownScreen::title;
  // Either heading may start at 45 or at 5.
  for (int x : {45, 5}) {
    if (readText(frame, 15, x, 3) == "L1") return ShownScreen::processor;
    if (readText(frame, 2, x, 9) == "CORE Freq") return ShownScreen::clocks;
  }
  return ShownScreen::unknown;
}
