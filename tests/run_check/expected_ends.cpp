/*
 * Holds one recorded run to ends that are written out here, with no second run to compare against.
 * Each check works through the record in turn, beginning with the exit status, and returns at the
 * first thing that is wrong, so a text names one fault and an empty text means none was found.
 * Calls are judged by name and order: namesOf turns logged calls and expected slots into the same
 * space-separated line, and the two lines are compared as strings.
 */
#include "tests/run_check/expected_ends.h"

#include <vector>

#include "contracts/lcd_abi.h"
#include "tests/support/refusal_texts.h"

namespace run_check {

namespace {

using lcd_abi::Slot;
using lcd_abi::slotName;

using refusal_texts::kCaption;
constexpr const char* kDriverRefusal = refusal_texts::kDriver;
constexpr const char* kProcessorRefusal = refusal_texts::kProcessor;

// A logged call has its name before the first tab, so "kxLcdInit\t-\t0" gives "kxLcdInit". A call
// without a tab is taken whole.
std::string namesOf(const std::vector<std::string>& calls) {
  std::string names;
  for (const std::string& call : calls)
    names += (names.empty() ? "" : " ") + call.substr(0, call.find('\t'));
  return names;
}

std::string namesOf(std::initializer_list<Slot> slots) {
  std::string names;
  for (Slot slot : slots) names += (names.empty() ? "" : " ") + std::string(slotName(slot));
  return names;
}

}  // namespace

std::string refusalFault(const RunRecords& run, Refusal refusal) {
  // A run without a status also fails here, as an empty optional equals no number, and is reported
  // as -1.
  if (run.status != 0)
    return "the exit status is " + std::to_string(run.status.value_or(-1)) + ", not 0";
  if (!run.output.empty()) return "the output is '" + run.output + "', not empty";
  const std::string opened = namesOf({Slot::init, Slot::connect, Slot::enumerate, Slot::open});
  const std::string calls = namesOf({Slot::init, Slot::connect, Slot::enumerate, Slot::open,
                                     Slot::close, Slot::disconnect, Slot::deInit});
  if (namesOf(run.calls) != calls)
    return "the calls are '" + namesOf(run.calls) + "', not '" + calls + "'";
  // The result is what follows the last tab. In a call without one, npos + 1 wraps to 0 and the
  // whole call is compared with "0".
  for (const std::string& call : run.calls)
    if (call.substr(call.rfind('\t') + 1) != "0") return "a call failed: '" + call + "'";
  if (!run.frames.empty()) return std::to_string(run.frames.size()) + " frames were sent";
  if (run.box) {
    // The vendor and family refusals show the same text; only the driver refusal has its own.
    const BoxView expected{kCaption,
                           {refusal == Refusal::driver ? kDriverRefusal : kProcessorRefusal},
                           {"OK"},
                           "none"};
    if (run.box->caption != expected.caption || run.box->texts != expected.texts ||
        run.box->buttons != expected.buttons || run.box->icon != expected.icon)
      return "the box is not the refusal's: caption '" + run.box->caption + "', " +
             std::to_string(run.box->texts.size()) + " texts, " +
             std::to_string(run.box->buttons.size()) + " buttons, icon " + run.box->icon;
    if (namesOf(run.boxCalls) != opened)
      return "the calls while the box showed are '" + namesOf(run.boxCalls) + "', not '" + opened +
             "'";
  }
  if (run.driverLog) {
    std::vector<std::string> lines;
    for (const std::string& line : *run.driverLog)
      if (!line.empty()) lines.push_back(line);
    // A driver refusal is one where no driver could be opened.
    if (refusal == Refusal::driver && !lines.empty())
      return "a driver was opened (" + lines.front() + "), which a driver refusal never has";
    if (refusal == Refusal::vendor && lines != std::vector<std::string>{"open accepted", "close"})
      return "the driver saw more than its open and close: " + std::to_string(lines.size()) +
             " lines";
  }
  return "";
}

std::string missingManagerFault(const RunRecords& run) {
  if (run.status != 1)
    return "the exit status is " + std::to_string(run.status.value_or(-1)) + ", not 1";
  std::vector<std::string> lines;
  // A line feed at the end adds no empty line, and a last line without one still counts: "a\n\nb"
  // gives "a", "" and "b".
  for (std::size_t start = 0; start < run.output.size();) {
    std::size_t end = run.output.find('\n', start);
    if (end == std::string::npos) end = run.output.size();
    lines.push_back(run.output.substr(start, end - start));
    start = end + 1;
  }
  // With three lines or more, the first, second and last are different lines, and lines[1] below
  // exists.
  if (lines.size() < 3)
    return "the output has " + std::to_string(lines.size()) + " lines, not 3 or more";
  // 0x6ba is 1722, the code whose system text the second line must carry.
  if (lines.front() != std::string(slotName(Slot::init)) + ": error 0x000006ba occurred:")
    return "the report's first line is '" + lines.front() + "'";
  // Either system's words for 1722 (Windows: "The RPC server is unavailable.").
  if (lines[1].find("RPC server") == std::string::npos)
    return "no system text for 1722 in the report: '" + lines[1] + "'";
  if (lines.back() != refusal_texts::kPressEnter)
    return "the report's last line is '" + lines.back() + "'";
  if (!run.calls.empty() || !run.frames.empty()) return "a manager was called";
  return "";
}

}  // namespace run_check
