/*
 * Parses the Markdown table of allowed includes into rows and answers from them which file may
 * include which. parse finds the section, skips the header and its rule, and turns each further
 * row into a Layer; it must succeed before the lookups mean anything. layerOf picks the row for a
 * path, and both allows and allowedText start from it, so a verdict and its message come from the
 * same row.
 */
#include "tests/layers/layer_table.h"

#include <sstream>

namespace {

// The `quoted` names of a table cell, in order.
std::vector<std::string> quotedNames(const std::string& cell) {
  std::vector<std::string> names;
  std::size_t at = 0;
  while ((at = cell.find('`', at)) != std::string::npos) {
    const std::size_t end = cell.find('`', at + 1);
    if (end == std::string::npos) break;
    names.push_back(cell.substr(at + 1, end - at - 1));
    at = end + 1;
  }
  return names;
}

// Splits on the bars between the line's first and last characters, so the closing bar must be the
// very last character. Blanks stay in the cells.
std::vector<std::string> cells(const std::string& line) {
  std::vector<std::string> result;
  std::string cell;
  // The row's leading and trailing bars delimit nothing.
  for (std::size_t i = 1; i + 1 < line.size(); ++i) {
    if (line[i] == '|') {
      result.push_back(cell);
      cell.clear();
    } else {
      cell += line[i];
    }
  }
  result.push_back(cell);
  return result;
}

// The slash is part of the match: "a/" names "a/x.cpp" but not "ab/x.cpp".
bool names(const std::string& key, const std::string& path) {
  if (!key.empty() && key.back() == '/') return path.compare(0, key.size(), key) == 0;
  return path == key;
}

}  // namespace

bool LayerTable::parse(const std::string& page, const std::string& source, std::string* error) {
  layers_.clear();
  std::istringstream in(page);
  std::string line;
  bool inSection = false;
  bool inTable = false;
  int lineNumber = 0;
  while (std::getline(in, line)) {
    ++lineNumber;
    if (line.rfind("## ", 0) == 0) {
      if (inSection) break;
      inSection = line == kHeading;
      continue;
    }
    if (!inSection) continue;
    if (line.rfind("|", 0) != 0) {
      if (inTable) break;  // the table ends at its first other line
      continue;
    }
    if (!inTable) {  // the header and its rule
      inTable = true;
      // The getline here consumes the rule line under the header, so that line is not taken for a
      // row.
      if (cells(line).size() != 3 || !std::getline(in, line)) {
        *error =
            source + ":" + std::to_string(lineNumber) + ": the layout table has no three columns";
        return false;
      }
      ++lineNumber;
      continue;
    }
    const std::vector<std::string> row = cells(line);
    Layer layer;
    layer.keys = row.empty() ? std::vector<std::string>{} : quotedNames(row[0]);
    if (row.size() != 3 || layer.keys.empty()) {
      *error =
          source + ":" + std::to_string(lineNumber) + ": a row without a folder and three cells";
      return false;
    }
    layer.allowed = quotedNames(row[2]);
    layer.anything = row[2].find("anything") != std::string::npos;
    layer.noSources = row[2].find("no sources") != std::string::npos;
    layers_.push_back(layer);
  }
  if (layers_.empty()) {
    *error = source + ": no layout table under \"" + kHeading + "\"";
    return false;
  }
  return true;
}

// For "c/one.h" the key "c/one.h" (7 characters) beats "c/" (2); on equal lengths the earlier row
// stays. The pointer is into layers_ and must not be used after the next parse.
const Layer* LayerTable::layerOf(const std::string& path) const {
  const Layer* best = nullptr;
  std::size_t bestLength = 0;
  for (const Layer& layer : layers_)
    for (const std::string& key : layer.keys)
      if (names(key, path) && key.size() > bestLength) {
        best = &layer;
        bestLength = key.size();
      }
  return best;
}

bool LayerTable::allows(const std::string& from, const std::string& to) const {
  const Layer* layer = layerOf(from);
  if (layer == nullptr) return false;
  // layer is not null here, so two paths without a row do not count as sharing one; "anything"
  // also admits a target that has no row.
  if (layer == layerOf(to) || layer->anything) return true;
  for (const std::string& name : layer->allowed)
    if (names(name, to)) return true;
  return false;
}

std::string LayerTable::allowedText(const std::string& path) const {
  const Layer* layer = layerOf(path);
  if (layer == nullptr) return "(no row)";
  if (layer->anything) return "anything";
  std::string text;
  for (const std::string& name : layer->allowed) text += (text.empty() ? "" : ", ") + name;
  return text.empty() ? "nothing outside it" : text;
}
