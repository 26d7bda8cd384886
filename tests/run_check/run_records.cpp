/*
 * Turns the files of a run folder, and the raw values of a simulated run, into one comparable
 * form. Carriage returns, clock times and waits are stripped here, so later comparisons can use
 * plain equality. readRunFolder is the entry for a folder; comparableCall, linesOf and boxOfStyle
 * are shared with the simulated side, which keeps both sides in step. A change to one of these
 * shapes both records.
 */
#include "tests/run_check/run_records.h"

#include <filesystem>
#include <fstream>
#include <sstream>

namespace run_check {

namespace {

namespace fs = std::filesystem;

std::string withoutCr(std::string text) {
  std::erase(text, '\r');
  return text;
}

std::vector<std::string> callsOf(const std::vector<std::string>& lines) {
  std::vector<std::string> calls;
  for (const std::string& line : lines)
    if (!line.empty()) calls.push_back(comparableCall(line));
  return calls;
}

}  // namespace

// A final line feed ends the last line and starts no new one: "a\n" gives one line, "\n\n" two
// empty ones, and an empty text none.
std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    std::erase(line, '\r');
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

BoxView boxOfStyle(const std::string& caption, const std::string& text, std::uint32_t style) {
  static const std::vector<std::string> kButtons[] = {
      {"OK"},
      {"OK", "Cancel"},
      {"Abort", "Retry", "Ignore"},
      {"Yes", "No", "Cancel"},
      {"Yes", "No"},
      {"Retry", "Cancel"},
      {"Cancel", "Try Again", "Continue"},
  };
  BoxView box{caption, {text}, {}, (style & 0xF0) == 0 ? "none" : "shown"};
  // The low four bits index the button table and the next four tell whether an icon is shown:
  // style 0x34 gives Yes and No with an icon. An index above 6 leaves the buttons empty.
  const std::uint32_t buttons = style & 0xF;
  if (buttons < std::size(kButtons)) box.buttons = kButtons[buttons];
  return box;
}

std::string comparableCall(const std::string& logLine) {
  std::string line = withoutCr(logLine);
  const std::size_t tab = line.find('\t');
  if (tab != std::string::npos) line.erase(0, tab + 1);
  const std::size_t slept = line.find(" slept=");
  if (slept != std::string::npos) {
    // Seven is the length of " slept=". The digits after it go too, so "x slept=35" and "x
    // slept=2" both become "x".
    std::size_t end = slept + 7;
    while (end < line.size() && line[end] >= '0' && line[end] <= '9') ++end;
    line.erase(slept, end - slept);
  }
  return line;
}

std::optional<std::vector<std::string>> readLines(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::vector<std::string> lines;
  std::string line;
  while (std::getline(in, line)) lines.push_back(withoutCr(line));
  return lines;
}

BoxView parseBox(const std::vector<std::string>& lines) {
  BoxView box;
  for (const std::string& line : lines) {
    // The split is at the first ": ", so "caption: Error: 5" keeps "Error: 5" as its value. A line
    // without it is all kind and has an empty value.
    const std::size_t colon = line.find(": ");
    const std::string kind = line.substr(0, colon);
    const std::string value = colon == std::string::npos ? "" : line.substr(colon + 2);
    if (kind == "caption") {
      box.caption = value;
    } else if (kind == "visible static") {
      box.texts.push_back(value);
    } else if (kind == "visible button") {
      std::string label = value;
      std::erase(label, '&');
      box.buttons.push_back(label);
    } else if (kind == "icon") {
      box.icon = value;
    }
  }
  return box;
}

// status and stdout are required, the other records optional. On failure, records may already be
// partly filled.
bool readRunFolder(const std::string& dir, RunRecords* records, std::string* error) {
  const fs::path root(dir);
  const auto status = readLines((root / "status").string());
  if (!status || status->empty()) {
    *error = (root / "status").string() + ": cannot be read";
    return false;
  }
  // stoi throws both for text that does not start with a number and for one too large for int.
  try {
    records->status = std::stoi(status->front());
  } catch (...) {
    *error = (root / "status").string() + ": not a number: '" + status->front() + "'";
    return false;
  }
  {
    std::ifstream in(root / "stdout", std::ios::binary);
    if (!in) {
      *error = (root / "stdout").string() + ": cannot be read";
      return false;
    }
    // Read as one text rather than by lines, so that outputDifference can still see whether it
    // ends with a line feed.
    std::stringstream text;
    text << in.rdbuf();
    records->output = withoutCr(text.str());
  }
  if (const auto lines = readLines((root / "calls.log").string())) records->calls = callsOf(*lines);
  if (fs::exists(root / "frames" / "frames.tsv") &&
      !lcd_emulator::readFrameFolder((root / "frames").string(), &records->frames, error)) {
    return false;
  }
  if (fs::exists(root / "box.txt")) {
    const auto lines = readLines((root / "box.txt").string());
    if (!lines) {
      *error = (root / "box.txt").string() + ": cannot be read";
      return false;
    }
    records->box = parseBox(*lines);
    if (const auto calls = readLines((root / "box-calls.log").string()))
      records->boxCalls = callsOf(*calls);
  }
  if (fs::exists(root / "driver.log"))
    records->driverLog = readLines((root / "driver.log").string());
  return true;
}

}  // namespace run_check
