// A soft-button script: from each step's position on, soft-button reads
// report its word, until the next step's position. The position is a time in
// milliseconds on the host's clock, or the number of the read (from 1).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace lcd_emulator {

struct ButtonStep {
  std::uint32_t word = 0;
  std::uint64_t from = 0;
  friend bool operator==(const ButtonStep&, const ButtonStep&) = default;
};

// Steps in the order of their positions.
using ButtonScript = std::vector<ButtonStep>;

// Reads "WORD@POSITION[,WORD@POSITION...]": numbers in decimal or 0x hex,
// words of 32 bits, positions never going back. Nothing for any other text.
std::optional<ButtonScript> parseButtonScript(std::string_view text);

// The word of the last step begun at `position`; 0 before the first step.
std::uint32_t buttonWordAt(const ButtonScript& script, std::uint64_t position);

// A walk through the screens that runs name: its script by the number of the
// read, and the frames it takes.
struct ButtonWalk {
  ButtonScript reads;
  std::uint64_t frames = 0;
};

// The walk of that name ("ring"); nothing for another name.
std::optional<ButtonWalk> namedWalk(std::string_view name);

}  // namespace lcd_emulator
