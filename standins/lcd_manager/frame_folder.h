// Reading back the frames the recorder wrote (EZR_LCD_EMU_FRAMES): frames.tsv
// and one PGM image per accepted frame, as a run of the real program under
// Wine leaves them, to compare them with the simulator's.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "contracts/lcd_abi.h"

namespace lcd_emulator {

struct RecordedFrame {
  std::uint64_t index = 0;  // as the manager numbered it, from 1
  std::array<std::uint8_t, lcd_abi::kFrameBytes> pixels{};
};

// The frames of `dir` in the order of its index (lines may end in CR LF, as
// under Wine). False with a message naming the file and the fault.
bool readFrameFolder(const std::string& dir, std::vector<RecordedFrame>* frames,
                     std::string* error);

}  // namespace lcd_emulator
