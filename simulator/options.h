// Command line of the simulator.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "standins/lcd_manager/button_script.h"

struct SimOptions {
  bool live = true;  // false with --headless or when standard output is no terminal
  lcd_emulator::ButtonScript buttons;      // by the time since the start
  lcd_emulator::ButtonScript buttonReads;  // by the number of the read
  std::string framesOut;
  std::string animationOut;
  std::optional<std::uint64_t> durationMs;
  std::optional<std::uint64_t> untilFrames;
  bool virtualTime = false;
  std::uint32_t refreshMs = 50;
  std::string lcdManager;  // empty: the built-in emulator
  bool noLcdManager = false;
  std::uint32_t scale = 1;
  std::string profile;      // a shipped profile's name
  std::string profileFile;  // or a file of the user's
  bool listProfiles = false;
  bool help = false;
};

// Parses argv; on a bad option or value returns nullopt with a one-line
// message in `error`.
std::optional<SimOptions> parseOptions(int argc, char** argv, std::string* error);

const char* usageText();

// What a run without a terminal tells on standard error: that it runs
// headless, and until when.
std::string headlessNote(const SimOptions& options);
