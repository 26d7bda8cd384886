// ezr-run-check: a whole-program run of the Windows program against the
// simulator's run of the same profile and presses (run_records.h says what
// the run's folder holds).
#include <cstdio>
#include <filesystem>
#include <limits>
#include <string>

#include "platform/emulated/profile.h"
#include "tests/run_check/expected_ends.h"
#include "tests/run_check/frame_comparison.h"
#include "tests/run_check/run_comparison.h"
#include "tests/run_check/simulated_run.h"

namespace {

namespace fs = std::filesystem;
using namespace run_check;

constexpr int kDiffer = 1;
constexpr int kBadOption = 2;

constexpr const char* kUsage = R"(usage: ezr-run-check [options] RUN_DIR
Runs the applet on the emulated machine of a profile with the given presses
and compares what a run of the Windows program left in RUN_DIR with it: the
exit status, the standard output, the message box, the LCD manager's calls
and results, the driver's requests and the frames. The simulator's own
records are left in RUN_DIR/simulator/.

  --profile-file PATH     the machine (required)
  --walk ring             the presses and the end of the ring walk
  --button-reads WORD@N,...  from the Nth soft-button read on, it reports WORD
  --until-frames N        the simulator stops after its Nth frame
  --input TEXT            the standard input ("\n" for a line feed)
  --no-lcd-manager        no LCD manager registered
  --box                   the run showed the message box (RUN_DIR/box.txt)
  --first-frames N        only the first N distinct frames of RUN_DIR/frames,
                          of a run ended from outside
  --refusal driver|vendor|family  the run must also end as that refusal must
  --missing-manager       the run must also end as a start without an LCD
                          manager must

Exit status: 0 when the runs agree, 1 naming each record's first difference,
2 for a bad option, profile or run folder.
)";

// Returns the status so that main can report and leave in one statement.
int fail(const std::string& message, int status = kBadOption) {
  std::fprintf(stderr, "ezr-run-check: %s\n", message.c_str());
  return status;
}

// Takes the whole text or nothing: "12x" uses two of its three characters and is refused, and an
// empty text makes stoull throw. The minus sign is checked apart because stoull accepts "-1" and
// wraps it round to a huge value.
std::optional<std::uint64_t> number(const char* text) {
  try {
    std::size_t used = 0;
    const unsigned long long value = std::stoull(text, &used);
    if (used != std::string(text).size() || text[0] == '-') return std::nullopt;
    return value;
  } catch (...) {
    return std::nullopt;
  }
}

// Only a backslash followed by n is changed; other backslashes, one at the very end included, are
// kept as they are.
std::string unescaped(const std::string& text) {
  std::string out;
  for (std::size_t k = 0; k < text.size(); ++k) {
    if (text[k] == '\\' && k + 1 < text.size() && text[k + 1] == 'n') {
      out += '\n';
      ++k;
    } else {
      out += text[k];
    }
  }
  return out;
}

// The first `limit` distinct frames. One more is let in to see that the sequence goes on, then
// taken off again: with a limit of 2, the pictures A A B B C give A and B, and the loop ends at C.
// Fewer come back when the run has fewer.
std::vector<lcd_emulator::RecordedFrame> distinct(
    const std::vector<lcd_emulator::RecordedFrame>& frames, std::size_t limit) {
  std::vector<lcd_emulator::RecordedFrame> kept;
  for (const auto& frame : frames) {
    keepDistinct(&kept, frame);
    if (kept.size() > limit) {
      kept.pop_back();
      break;
    }
  }
  return kept;
}

}  // namespace

// Reads the options, then the run's folder, and only then runs the simulator, so a bad option or
// an unreadable folder ends with status 2 before any simulation. The differences are gathered
// rather than returned at the first one, so one run of the checker names every record that
// disagrees.
int main(int argc, char** argv) {
  SimulatedRunSetup setup;
  std::string runDir;
  bool box = false;
  std::size_t firstFrames = 0;
  std::optional<Refusal> refusal;
  bool missingManager = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // The argument after this one, null at the end of the line. It is only looked at here; an
    // option that takes a value must call needs() to step over it.
    const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
    // Moves `i` past the value, so call it once per option, or the next argument would be skipped
    // as well. `value` was fixed before the step and still points at the option's own value
    // afterwards.
    auto needs = [&](const char* what) {
      if (value == nullptr) return false;
      ++i;
      (void)what;
      return true;
    };
    if (arg == "--help") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (arg == "--no-lcd-manager") {
      setup.lcdManager = false;
    } else if (arg == "--missing-manager") {
      missingManager = true;
    } else if (arg == "--refusal") {
      const std::string kind = value != nullptr ? value : "";
      if (!needs("a kind")) return fail("--refusal needs driver, vendor or family");
      if (kind == "driver") {
        refusal = Refusal::driver;
      } else if (kind == "vendor") {
        refusal = Refusal::vendor;
      } else if (kind == "family") {
        refusal = Refusal::family;
      } else {
        return fail("--refusal needs driver, vendor or family, not '" + kind + "'");
      }
    } else if (arg == "--box") {
      box = true;
    } else if (arg == "--profile-file") {
      if (!needs("a path")) return fail("--profile-file needs a path");
      setup.profileFile = value;
    } else if (arg == "--walk") {
      // Looked up before needs() has ruled out a missing value, hence the null test. A walk sets
      // both the presses and the last frame, so a --button-reads or --until-frames that follows it
      // replaces its part, and one that comes before it is replaced.
      const auto walk = value ? lcd_emulator::namedWalk(value) : std::nullopt;
      if (!needs("a walk") || !walk) return fail("--walk needs the name of a walk: ring");
      setup.buttonReads = walk->reads;
      setup.untilFrames = walk->frames;
    } else if (arg == "--button-reads") {
      const auto steps = value ? lcd_emulator::parseButtonScript(value) : std::nullopt;
      if (!needs("a script") || !steps) return fail("--button-reads needs a script WORD@N,...");
      setup.buttonReads = *steps;
    } else if (arg == "--until-frames" || arg == "--first-frames") {
      // Zero is refused because a firstFrames of 0 stands for the option not being given.
      const auto n = value ? number(value) : std::nullopt;
      if (!needs("a number") || !n || *n == 0) return fail(arg + " needs a positive number");
      (arg == "--until-frames" ? setup.untilFrames : firstFrames) = *n;
    } else if (arg == "--input") {
      if (!needs("a text")) return fail("--input needs a text");
      setup.input = unescaped(value);
    } else if (!arg.empty() && arg[0] == '-') {
      return fail("unknown option '" + arg + "' (see --help)");
    } else if (runDir.empty()) {
      runDir = arg;
    } else {
      return fail("one run folder only, not also '" + arg + "'");
    }
  }
  if (setup.profileFile.empty()) return fail("--profile-file is required (see --help)");
  std::string error;
  if (runDir.empty()) return fail("no run folder given (see --help)");

  RunRecords theirs;
  // Only the frames are read for a run ended from outside, so the folder needs none of the other
  // records, such as an exit status.
  if (firstFrames != 0) {
    if (!lcd_emulator::readFrameFolder((fs::path(runDir) / "frames").string(), &theirs.frames,
                                       &error))
      return fail(error);
  } else if (!readRunFolder(runDir, &theirs, &error)) {
    return fail(error);
  }
  setup.logDir = (fs::path(runDir) / "simulator").string();
  SimulatedRun run;
  if (!simulate(setup, &run, &error)) return fail(error);
  const RunRecords& ours = run.records;

  std::vector<std::string> differences;
  // An empty text means agreement throughout the comparisons, so only a real difference gets a
  // line.
  auto note = [&](const std::string& what, const std::string& difference) {
    if (!difference.empty()) differences.push_back(what + ": " + difference);
  };
  std::string summary;
  if (firstFrames != 0) {
    const auto a = distinct(ours.frames, firstFrames), b = distinct(theirs.frames, firstFrames);
    // Too few frames on the simulator's side means the options cannot answer the question, which
    // is status 2 and not a difference. Too few on the other side is a difference, and
    // firstDifference names it.
    if (a.size() < firstFrames)
      return fail("the simulator showed " + std::to_string(a.size()) + " distinct frames, not " +
                  std::to_string(firstFrames));
    note("frames", firstDifference(a, b));
    summary = "the first " + std::to_string(firstFrames) + " distinct frames";
  } else {
    // Both statuses are dereferenced when they differ, so each side must have one by now.
    if (ours.status != theirs.status) {
      differences.push_back("exit status: " + std::to_string(*ours.status) + " here, " +
                            std::to_string(*theirs.status) + " there");
    }
    note("standard output", outputDifference(ours.output, theirs.output, run.systemTextLines));
    // Compared only on request, as a run without a display leaves no box to read. A box missing on
    // either side is a difference of its own; the contents and the calls made meanwhile are
    // compared only when both boxes are there.
    if (box) {
      if (!ours.box) differences.push_back("message box: none here, one there");
      if (!theirs.box) differences.push_back("message box: none read there (no box.txt)");
      if (ours.box && theirs.box) {
        note("message box", boxDifference(*ours.box, *theirs.box));
        note("calls while the box showed",
             sequenceDifference("call", ours.boxCalls, theirs.boxCalls));
      }
    }
    note("LCD manager calls", sequenceDifference("call", ours.calls, theirs.calls));
    // Without a driver log in the folder the requests are left out of both the comparison and the
    // summary.
    if (theirs.driverLog) {
      note("driver requests",
           sequenceDifference("line", run.driverLog, comparableDriverLog(*theirs.driverLog)));
    }
    // Both checks below look at the Windows run alone, so they can fail even where the two runs
    // agree.
    if (refusal) note("the refusal's end", refusalFault(theirs, *refusal));
    if (missingManager) note("the missing manager's end", missingManagerFault(theirs));
    // All frames are reduced to changes of picture first, so the two runs may show a picture for a
    // different number of frames and still agree.
    std::vector<lcd_emulator::RecordedFrame> a, b;
    for (const auto& frame : ours.frames) keepDistinct(&a, frame);
    for (const auto& frame : theirs.frames) keepDistinct(&b, frame);
    note("frames", firstDifference(a, b));
    // Names what was compared, and is printed only when nothing differs.
    summary = "exit status " + std::to_string(*ours.status) + ", " +
              std::to_string(ours.output.size()) + " bytes of output, " +
              (box ? "the message box, " : "") + std::to_string(ours.calls.size()) + " calls, " +
              (theirs.driverLog ? "the driver's requests, " : "") + std::to_string(a.size()) +
              " distinct frames (" + std::to_string(theirs.frames.size()) + " sent there)";
  }
  if (!differences.empty()) {
    std::printf(
        "the run in %s differs from the simulator's (here: the simulator, there: the "
        "Windows run; its records in %s):\n",
        runDir.c_str(), setup.logDir.c_str());
    for (const std::string& difference : differences) std::printf("  %s\n", difference.c_str());
    return kDiffer;
  }
  std::printf("equal to the simulator's: %s\n", summary.c_str());
  return 0;
}
