// The layout table of docs/layout.md: each folder (or file) of the tree and
// what it may include, read from the table's third column.
#pragma once

#include <string>
#include <vector>

struct Layer {
  std::vector<std::string> keys;     // "cpu/", "platform/platform.h", ...
  std::vector<std::string> allowed;  // the same kinds of names
  bool anything = false;             // "anything"
  bool noSources = false;            // "(no sources)": no C or C++ file belongs there
};

class LayerTable {
 public:
  // The heading the table stands under.
  static constexpr const char* kHeading = "## Folders";

  // Reads the first table under kHeading in `page`; false with a reason
  // (naming `source`) when there is none or a row cannot be read.
  bool parse(const std::string& page, const std::string& source, std::string* error);

  // The row whose key is the longest that names `path` (a path from the top
  // of the tree): a folder key names what lies below it, a file key itself.
  const Layer* layerOf(const std::string& path) const;

  // Whether a file at `from` may include the file at `to`: a file of its own
  // row, or one that a name of its third column names.
  bool allows(const std::string& from, const std::string& to) const;

  // The third column of `path`'s row, for messages.
  std::string allowedText(const std::string& path) const;

  const std::vector<Layer>& layers() const { return layers_; }

 private:
  std::vector<Layer> layers_;
};
