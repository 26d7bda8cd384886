// What a whole-program run leaves to compare, read from its folder (as the
// Windows runs under Wine leave it) or taken from the simulator's run:
//   status        the exit status, in decimal
//   stdout        the standard output (CR LF or LF)
//   calls.log     the LCD manager emulator's line per call
//   frames/       the emulator's frames (frames.tsv and PGM images)
//   box.txt       the message box as tests/windows/driver/message_box_text
//                 writes it, and box-calls.log, the calls made while it showed
//   driver.log    the test driver's log of requests
// A missing calls.log or frames index reads as no call or frame: the
// manager was never loaded.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "standins/lcd_manager/frame_folder.h"

namespace run_check {

// A message box as a user sees it.
struct BoxView {
  std::string caption;
  std::vector<std::string> texts;    // the visible texts, in order
  std::vector<std::string> buttons;  // the visible buttons' labels, in order, without '&'
  // "none" or "shown": which icon a box of another process shows cannot be
  // read under Wine (the style says it on the emulated machine).
  std::string icon;
};

// The box a message box call of `style` shows with `caption` and `text`.
BoxView boxOfStyle(const std::string& caption, const std::string& text, std::uint32_t style);

// The lines of a text, without their CR: Windows runs end them with CR LF.
std::vector<std::string> linesOf(const std::string& text);

// A call line without what the clock decides: its time and the pacing wait
// of an update ("slept=N"). "name<TAB>arguments<TAB>result".
std::string comparableCall(const std::string& logLine);

struct RunRecords {
  std::optional<int> status;
  std::string output;              // CR removed
  std::vector<std::string> calls;  // comparableCall of each
  std::vector<lcd_emulator::RecordedFrame> frames;
  std::optional<BoxView> box;
  std::vector<std::string> boxCalls;  // the calls made while the box showed
  std::optional<std::vector<std::string>> driverLog;
};

// Lines of a text file without CR; nullopt when it cannot be read.
std::optional<std::vector<std::string>> readLines(const std::string& path);

// Parses message_box_text's file.
BoxView parseBox(const std::vector<std::string>& lines);

// Reads the folder of a run. False with the file and the fault.
bool readRunFolder(const std::string& dir, RunRecords* records, std::string* error);

}  // namespace run_check
