// A Windows run's frames against the simulator's: the frames a display shows,
// consecutive repeats dropped, must be the same sequence; a difference is
// named by its frames and its first pixel.
#pragma once

#include <string>
#include <vector>

#include "standins/lcd_manager/frame_folder.h"

// Appends `frame` unless it repeats the last one kept.
void keepDistinct(std::vector<lcd_emulator::RecordedFrame>* frames,
                  const lcd_emulator::RecordedFrame& frame);

// Empty when `ours` and `theirs` (both distinct) are the same sequence;
// else the first difference in words, "here" being ours.
std::string firstDifference(const std::vector<lcd_emulator::RecordedFrame>& ours,
                            const std::vector<lcd_emulator::RecordedFrame>& theirs);
