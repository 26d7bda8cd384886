/*
 * Finds where two records of a run part and words that first difference for a person to read.
 * Output is split with linesOf and checked line by line, plain sequences entry by entry, and
 * message boxes field by field. comparableDriverLog compares nothing: it shortens driver log lines
 * so that sequenceDifference can then match them with the shorter lines a simulated run yields.
 */
#include "tests/run_check/run_comparison.h"

#include <algorithm>

namespace run_check {

namespace {

std::string joined(const std::vector<std::string>& items) {
  std::string text;
  for (const std::string& item : items) text += (text.empty() ? "" : ", ") + item;
  return "[" + text + "]";
}

}  // namespace

std::string outputDifference(const std::string& ours, const std::string& theirs,
                             const std::vector<std::string>& systemTextLines) {
  const std::vector<std::string> a = linesOf(ours), b = linesOf(theirs);
  // The loop runs to the longer side, so a missing tail is reported as a line of one side instead
  // of being passed over.
  for (std::size_t k = 0; k < a.size() || k < b.size(); ++k) {
    const std::string line = "output line " + std::to_string(k + 1);
    if (k >= b.size()) return line + " is only here: '" + a[k] + "'";
    if (k >= a.size()) return line + " is only there: '" + b[k] + "'";
    const bool systemText =
        std::find(systemTextLines.begin(), systemTextLines.end(), a[k]) != systemTextLines.end();
    if (systemText ? b[k].empty() : a[k] != b[k]) {
      return line + (systemText ? " (a system message text)" : "") + ": '" + a[k] + "' here, '" +
             b[k] + "' there";
    }
  }
  // Lines alike, ends of line not: one side ends without a line feed.
  if (!ours.empty() && !theirs.empty() && (ours.back() == '\n') != (theirs.back() == '\n'))
    return std::string("the output ends ") + (ours.back() == '\n' ? "with" : "without") +
           " a line feed here, not there";
  return "";
}

std::string sequenceDifference(const char* what, const std::vector<std::string>& ours,
                               const std::vector<std::string>& theirs) {
  // The counts go only into the message for a side that ran out, as in "3 calls here, 2 there;
  // call 3 is only here".
  const std::string counts = std::to_string(ours.size()) + " " + what + "s here, " +
                             std::to_string(theirs.size()) + " there";
  for (std::size_t k = 0; k < ours.size() || k < theirs.size(); ++k) {
    const std::string which = std::string(what) + " " + std::to_string(k + 1);
    if (k >= theirs.size()) return counts + "; " + which + " is only here: '" + ours[k] + "'";
    if (k >= ours.size()) return counts + "; " + which + " is only there: '" + theirs[k] + "'";
    if (ours[k] != theirs[k]) return which + ": '" + ours[k] + "' here, '" + theirs[k] + "' there";
  }
  return "";
}

std::string boxDifference(const BoxView& ours, const BoxView& theirs) {
  if (ours.caption != theirs.caption)
    return "the caption is '" + ours.caption + "' here, '" + theirs.caption + "' there";
  if (ours.texts != theirs.texts)
    return "the texts are " + joined(ours.texts) + " here, " + joined(theirs.texts) + " there";
  if (ours.buttons != theirs.buttons) {
    return "the visible buttons are " + joined(ours.buttons) + " here, " + joined(theirs.buttons) +
           " there";
  }
  if (ours.icon != theirs.icon)
    return "the icon is " + ours.icon + " here, " + theirs.icon + " there";
  return "";
}

std::vector<std::string> comparableDriverLog(const std::vector<std::string>& lines) {
  std::vector<std::string> log;
  for (const std::string& line : lines) {
    if (line.empty()) continue;
    const std::size_t bytes = line.find(" bytes=");
    const std::size_t verdict = line.rfind(' ');
    // Drops the text from " bytes=" up to the last space: "in=4 out=8 bytes=8 accepted" becomes
    // "in=4 out=8 accepted". A line without that field is kept whole.
    if (bytes != std::string::npos && verdict != std::string::npos && verdict >= bytes) {
      log.push_back(line.substr(0, bytes) + line.substr(verdict));
    } else {
      log.push_back(line);
    }
  }
  return log;
}

}  // namespace run_check
