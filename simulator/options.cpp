/*
 * Turns the command line into a SimOptions value and supplies the help text and the notice for a
 * run without a terminal. The parser walks the arguments once, storing each option as it comes,
 * and checks combinations that exclude each other only after the last one, so their order on the
 * command line does not matter. The first error ends parsing with a message, which main prints
 * before it exits with status 2. Nothing is acted on here: help and the profile list are only
 * flags that main looks at after a successful parse.
 */
#include "simulator/options.h"

#include <cerrno>
#include <cstdlib>
#include <limits>

namespace {

// Reads the whole text as one unsigned number no larger than `max`, or gives nullopt. The empty
// check comes first because strtoull turns an empty string into 0 with nothing left over, which
// would pass as a valid number.
std::optional<std::uint64_t> parseNumber(const std::string& text, std::uint64_t max) {
  if (text.empty()) return std::nullopt;
  // strtoull sets errno on overflow but does not clear it, so an older error would otherwise make
  // a good number fail.
  errno = 0;
  char* end = nullptr;
  // Only a 0x prefix with something after it selects base 16: "0x40" is 64, while "010" is ten,
  // not octal eight. A bare "0x" is read in base 10, stops at the x and is refused below.
  const int base =
      text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X') ? 16 : 10;
  // strtoull accepts a minus and wraps the result, so "-1" would become the largest 64-bit value
  // and pass where `max` is that value.
  if (text[0] == '-' || text[0] == '+') return std::nullopt;
  const unsigned long long value = std::strtoull(text.c_str(), &end, base);
  // An overflow returns the largest value, which `value > max` misses when `max` is just as large;
  // errno catches it. The test of `*end` refuses trailing text such as "50ms".
  if (errno != 0 || *end != '\0' || value > max) return std::nullopt;
  return value;
}

}  // namespace

// `error` must not be null and is written only on failure. An option given twice keeps its last
// value.
std::optional<SimOptions> parseOptions(int argc, char** argv, std::string* error) {
  SimOptions options;
  bool walked = false, readsGiven = false, framesGiven = false;
  auto fail = [&](const std::string& message) -> std::optional<SimOptions> {
    *error = message;
    return std::nullopt;
  };
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Takes the next argument by advancing the loop's own `i`, so the loop does not see it again
    // as an option. It is taken even when it begins with dashes.
    auto value = [&]() -> std::optional<std::string> {
      if (i + 1 >= argc) return std::nullopt;
      return std::string(argv[++i]);
    };
    auto numberOption = [&](std::uint64_t max) -> std::optional<std::uint64_t> {
      const auto text = value();
      if (!text) return std::nullopt;
      return parseNumber(*text, max);
    };
    if (arg == "--help" || arg == "-h") {
      options.help = true;
    } else if (arg == "--headless") {
      options.live = false;
    } else if (arg == "--virtual-time") {
      options.virtualTime = true;
    } else if (arg == "--list-profiles") {
      options.listProfiles = true;
    } else if (arg == "--no-lcd-manager") {
      options.noLcdManager = true;
    } else if (arg == "--buttons") {
      const auto text = value();
      if (!text) return fail("--buttons needs a value such as 8@1000,0@1100");
      const auto steps = lcd_emulator::parseButtonScript(*text);
      if (!steps)
        return fail("--buttons: bad script '" + *text + "' (expected WORD@MS[,WORD@MS...])");
      // May be combined with a script by read number; main then uses that one and leaves this one
      // unread.
      options.buttons = *steps;
    } else if (arg == "--button-reads") {
      const auto text = value();
      const auto steps = text ? lcd_emulator::parseButtonScript(*text) : std::nullopt;
      if (!steps) return fail("--button-reads needs a script such as 8@20,0@22 (WORD@READ,...)");
      options.buttonReads = *steps;
      readsGiven = true;
    } else if (arg == "--walk") {
      const auto name = value();
      const auto walk = name ? lcd_emulator::namedWalk(*name) : std::nullopt;
      if (!walk) return fail("--walk needs the name of a walk: ring");
      // The walk fills the same two fields as --button-reads and --until-frames, so these flags
      // are what tells the sources apart after the loop.
      walked = true;
      options.buttonReads = walk->reads;
      options.untilFrames = walk->frames;
    } else if (arg == "--frames-out") {
      const auto text = value();
      if (!text || text->empty()) return fail("--frames-out needs a directory");
      options.framesOut = *text;
    } else if (arg == "--animation-out") {
      const auto text = value();
      if (!text || text->empty()) return fail("--animation-out needs a file name");
      options.animationOut = *text;
    } else if (arg == "--duration") {
      const auto n = numberOption(std::numeric_limits<std::uint64_t>::max());
      if (!n) return fail("--duration needs a number of milliseconds");
      // 0 is accepted and differs from no duration: the run is then over at the first check.
      options.durationMs = *n;
    } else if (arg == "--until-frames") {
      const auto n = numberOption(std::numeric_limits<std::uint64_t>::max());
      if (!n || *n == 0) return fail("--until-frames needs a positive number of frames");
      options.untilFrames = *n;
      framesGiven = true;
    } else if (arg == "--refresh-ms") {
      const auto n = numberOption(60000);
      if (!n) return fail("--refresh-ms needs a number of milliseconds (0 to 60000)");
      options.refreshMs = static_cast<std::uint32_t>(*n);
    } else if (arg == "--lcd-manager") {
      const auto text = value();
      if (!text || text->empty()) return fail("--lcd-manager needs the path of a module");
      options.lcdManager = *text;
    } else if (arg == "--scale") {
      const auto n = numberOption(64);
      if (!n || *n == 0) return fail("--scale needs a factor from 1 to 64");
      // The limit of 64 keeps this cast, and main's later one to int, free of loss.
      options.scale = static_cast<std::uint32_t>(*n);
    } else if (arg == "--profile") {
      const auto text = value();
      if (!text || text->empty()) return fail("--profile needs a name (see --list-profiles)");
      options.profile = *text;
    } else if (arg == "--profile-file") {
      const auto text = value();
      if (!text || text->empty()) return fail("--profile-file needs a path");
      options.profileFile = *text;
    } else {
      return fail("unknown option '" + arg + "' (see --help)");
    }
  }
  if (!options.profile.empty() && !options.profileFile.empty()) {
    return fail("--profile and --profile-file exclude each other");
  }
  if (walked && (readsGiven || framesGiven)) {
    return fail(
        "--walk gives the button reads and the frames: not with --button-reads or --until-frames");
  }
  if (options.noLcdManager && !options.lcdManager.empty()) {
    return fail("--lcd-manager and --no-lcd-manager exclude each other");
  }
  return options;
}

// The defaults named in the text are copies: the profile's is set in main, the refresh interval's
// in SimOptions. They have to be changed together.
const char* usageText() {
  return R"(usage: lcd-sim [options]
Runs the EZR LCD Keyboard Applet on an emulated machine and shows its display.

  --profile NAME          emulated machine (default: tarvo-mobile-rev6)
  --profile-file PATH     emulated machine from a profile file of your own
  --list-profiles         list the shipped profiles and exit
  --headless              draw nothing on the terminal
  --buttons WORD@MS,...   from MS ms after start on, a soft-button read reports WORD
  --button-reads WORD@N,...  from the Nth soft-button read on, it reports WORD
  --walk ring             the ring walk: forward round the screens and back, by
                          the number of the read, stopping after its last frame
  --frames-out DIR        write every accepted frame as DIR/NNNNNN.png and DIR/frames.tsv
  --animation-out FILE    write the accepted frames as one animated PNG with
                          their timing (frames alike in a row are merged)
  --scale K               enlarge the PNG frames and the animation K times
  --duration MS           stop after MS milliseconds (exit status 0)
  --until-frames N        stop after N accepted frames (exit status 0)
  --virtual-time          pauses and the display's refresh take no real time
  --refresh-ms N          the display's refresh interval (default 50; 0: no pacing)
  --lcd-manager PATH      use the LCD manager module at PATH instead of the emulator
  --no-lcd-manager        no LCD manager registered at all
  --help                  this text

Live keys: ',' or left arrow: soft button 4 (back); '.' or right arrow: soft
button 8 (forward); 'q': quit. The live display takes the largest of its
renderings that fits the terminal, again on every resize: one character per
pixel (160 x 44), two pixel rows per character (160 x 23) or Braille, 2 x 4
pixels per character (80 x 12); framed where two more columns and rows fit.
Without a terminal on standard output the run is headless.

Exit status: the applet's own (0, or 1 after a failed LCD manager call),
2 for a bad option or profile, 3 when a frame file cannot be written.
)";
}

// With both limits set the two are joined, as in "500 ms have passed or 10 frames were accepted".
// After --walk the frame count is the walk's. The caller adds the line end.
std::string headlessNote(const SimOptions& options) {
  std::string until;
  if (options.durationMs) until = std::to_string(*options.durationMs) + " ms have passed";
  if (options.untilFrames) {
    if (!until.empty()) until += " or ";
    until += std::to_string(*options.untilFrames) + " frames were accepted";
  }
  if (until.empty()) until = "the applet ends or the process is stopped";
  return "lcd-sim: standard output is not a terminal: running headless until " + until;
}
