/*
 * Reduces recorded frames to their changes of picture and finds where two such sequences part.
 * keepDistinct builds a sequence one frame at a time, looking only at the last one kept, so a
 * picture that comes back later is kept again.
 */
#include "tests/run_check/frame_comparison.h"

#include <cstddef>

void keepDistinct(std::vector<lcd_emulator::RecordedFrame>* frames,
                  const lcd_emulator::RecordedFrame& frame) {
  if (frames->empty() || frames->back().pixels != frame.pixels) frames->push_back(frame);
}

std::string firstDifference(const std::vector<lcd_emulator::RecordedFrame>& ours,
                            const std::vector<lcd_emulator::RecordedFrame>& theirs) {
  const std::string counts = std::to_string(ours.size()) + " distinct frames here, " +
                             std::to_string(theirs.size()) + " there";
  // Runs to the longer length, so a differing pixel in an earlier pair is reported before a
  // missing frame.
  for (std::size_t k = 0; k < ours.size() || k < theirs.size(); ++k) {
    const std::string which = "distinct frame " + std::to_string(k + 1);
    if (k >= theirs.size())
      return counts + "; " + which + " is only here, frame " + std::to_string(ours[k].index);
    if (k >= ours.size())
      return counts + "; " + which + " is only there, frame " + std::to_string(theirs[k].index);
    for (std::size_t p = 0; p < lcd_abi::kFrameBytes; ++p) {
      if (ours[k].pixels[p] != theirs[k].pixels[p]) {
        // Pixels lie row by row: with a width of 160, offset 327 is x=7 y=2.
        return which + " (frame " + std::to_string(ours[k].index) + " here, frame " +
               std::to_string(theirs[k].index) +
               " there) differs first at pixel x=" + std::to_string(p % lcd_abi::kFrameWidth) +
               " y=" + std::to_string(p / lcd_abi::kFrameWidth);
      }
    }
  }
  return "";
}
