// Every include of the tree against the layout table (docs/layout.md): the logic
// includes only lower logic, the platform seam and the contracts; a backend
// neither the logic nor the other backend; the contracts nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/layers/layer_table.h"

namespace {

namespace fs = std::filesystem;

const fs::path kRoot = EZR_SOURCE_DIR;

// Reads the bytes unchanged. A file that can't be opened gives an empty string, so a missing
// layout page shows up as a parse error in layoutTable.
std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

constexpr const char* kLayoutPage = "docs/layout.md";

// Uses EXPECT_TRUE because ASSERT_TRUE returns without a value and can't stand in a function that
// returns a table. After a failed parse the test has failed already but goes on with the rows read
// so far.
LayerTable layoutTable() {
  LayerTable table;
  std::string error;
  EXPECT_TRUE(table.parse(readFile(kRoot / kLayoutPage), kLayoutPage, &error)) << error;
  return table;
}

bool isSource(const fs::path& path) {
  static const std::set<std::string> kExtensions = {".h", ".hpp", ".c", ".cc", ".cpp"};
  return kExtensions.count(path.extension().string()) != 0;
}

// The C and C++ files of the tree, from its top, sorted; build trees (a
// folder with a CMake cache) and hidden folders left out.
std::vector<std::string> sourceFiles() {
  std::vector<std::string> files;
  // The increment comes after the body, so a folder can still be closed to the walk while the
  // iterator stands on it.
  for (auto it = fs::recursive_directory_iterator(kRoot); it != fs::recursive_directory_iterator();
       ++it) {
    const fs::path& path = it->path();
    if (it->is_directory()) {
      const std::string name = path.filename().string();
      // The top folder named build is skipped even when it holds no cache; a deeper folder of that
      // name, such as tests/build, is walked unless it has a cache of its own.
      if (name.starts_with(".") || fs::exists(path / "CMakeCache.txt") ||
          (name == "build" && path.parent_path() == kRoot))
        it.disable_recursion_pending();
      continue;
    }
    // Paths are kept relative to the top and with forward slashes, the form in which the table
    // writes its keys.
    if (it->is_regular_file() && isSource(path))
      files.push_back(fs::relative(path, kRoot).generic_string());
  }
  // The walk's order is unspecified; sorting keeps the failures in the same order from run to run.
  std::sort(files.begin(), files.end());
  return files;
}

struct Include {
  int line = 0;
  bool quoted = false;
  std::string name;  // as written
};

std::vector<Include> includesOf(const std::string& file) {
  // Group 1 is the opening mark and group 2 the name: the line # include "hw/a.h" gives a quote
  // and hw/a.h. Just the line's text counts, so an include inside an #if branch that is not
  // compiled is found too, while one behind // is not.
  static const std::regex kInclude(R"(^\s*#\s*include\s*([<"])([^>"]+)[>"])");
  std::vector<Include> includes;
  std::istringstream in(readFile(kRoot / file));
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    std::smatch match;
    if (std::regex_search(line, match, kInclude))
      includes.push_back({number, match[1] == "\"", match[2]});
  }
  return includes;
}

// A quoted include from the tree's top (the project's way) or beside the file.
std::string resolve(const std::string& file, const std::string& name) {
  // The folder of the including file is tried first, as compilers do for quoted names. Normalizing
  // folds the dots: from platform/win32/a.cpp, ../platform.h becomes platform/platform.h, which
  // the table's keys can match.
  const fs::path beside = fs::path(file).parent_path() / name;
  if (fs::is_regular_file(kRoot / beside)) return beside.lexically_normal().generic_string();
  if (fs::is_regular_file(kRoot / name)) return fs::path(name).lexically_normal().generic_string();
  // An empty string means no such file; callers must test for it before asking the table.
  return {};
}

TEST(Layers, EverySourceFileHasARowOfTheLayoutTable) {
  const LayerTable table = layoutTable();
  const std::vector<std::string> files = sourceFiles();
  // With a wrong root the loop below could have nothing to check and the test would pass, so an
  // empty list fails here.
  ASSERT_FALSE(files.empty()) << kRoot;
  for (const std::string& file : files) {
    const Layer* layer = table.layerOf(file);
    EXPECT_TRUE(layer != nullptr && !layer->noSources)
        << file << ": no row of " << kLayoutPage << "'s layout table takes it";
  }
}

TEST(Layers, EveryIncludeIsOneTheLayoutTableAllows) {
  const LayerTable table = layoutTable();
  for (const std::string& file : sourceFiles()) {
    for (const Include& include : includesOf(file)) {
      // Names in angle brackets are left to the system header test below; they are not resolved
      // against the tree.
      if (!include.quoted) continue;
      const std::string target = resolve(file, include.name);
      // An unresolved name is reported and skipped, so the file's other includes are still
      // checked.
      if (target.empty()) {
        ADD_FAILURE() << file << ":" << include.line << ": \"" << include.name
                      << "\" is no file of the tree";
        continue;
      }
      EXPECT_TRUE(table.allows(file, target))
          << file << ":" << include.line << " includes " << target << "; its row allows "
          << table.allowedText(file);
    }
  }
}

// What the logic builds on besides its own: the standard library alone, no
// system header (those belong to platform/win32/ and platform/emulated/).
TEST(Layers, TheLogicAndTheContractsIncludeNoSystemHeader) {
  // Names are compared as written, without any lookup, so a standard header missing from this set
  // fails the test until it is added.
  static const std::set<std::string> kStandard = {"algorithm",   "array",
                                                  "atomic",      "bit",
                                                  "cassert",     "cctype",
                                                  "cerrno",      "cfloat",
                                                  "charconv",    "chrono",
                                                  "climits",     "cmath",
                                                  "compare",     "concepts",
                                                  "cstdarg",     "cstddef",
                                                  "cstdint",     "cstdio",
                                                  "cstdlib",     "cstring",
                                                  "functional",  "initializer_list",
                                                  "iterator",    "limits",
                                                  "memory",      "new",
                                                  "numeric",     "optional",
                                                  "span",        "string",
                                                  "string_view", "tuple",
                                                  "type_traits", "utility",
                                                  "variant",     "vector",
                                                  "stddef.h",    "stdint.h"};
  // The closing slash keeps lcd/ from taking in lcdclient/, which is why both are listed. Of
  // platform/ just the seam's header is checked, not the backends below it.
  const std::vector<std::string> checked = {
      "app/", "lcd/",         "lcdclient/", "hw/",
      "cpu/", "northbridge/", "contracts/", "platform/platform.h"};
  for (const std::string& file : sourceFiles()) {
    bool inChecked = false;
    for (const std::string& prefix : checked) inChecked = inChecked || file.starts_with(prefix);
    if (!inChecked) continue;
    for (const Include& include : includesOf(file)) {
      if (include.quoted) continue;
      EXPECT_EQ(kStandard.count(include.name), 1u)
          << file << ":" << include.line << " includes <" << include.name << ">";
    }
  }
}

// One question to the table: may from include to? allows works on the path text alone, so the
// files need not exist.
struct ArrowCase {
  const char* from;
  const char* to;
  bool allowed;
};

// The arrows that keep the layers, as the layout table must answer them.
TEST(Layers, TheLayoutTableAllowsOnlyTheArrowsOfTheLayers) {
  // The test of the real includes judges by the page itself, so loosening a row there would let a
  // forbidden include pass. These fixed answers catch such a change, and a row made too tight as
  // well.
  const ArrowCase kCases[] = {
      // logic: lower logic, the seam and the contracts only
      {"app/applet.cpp", "northbridge/ht_link.h", true},
      {"cpu/cpuid.cpp", "hw/tools_driver.h", true},
      {"northbridge/ht_link.cpp", "cpu/processor_info.h", true},
      {"lcd/lcd_frame.h", "contracts/lcd_abi.h", true},
      {"hw/tools_driver.cpp", "platform/platform.h", true},
      {"cpu/cpuid.cpp", "platform/emulated/machine.h", false},
      {"cpu/cpuid.cpp", "platform/win32/win32.h", false},
      {"cpu/cpuid.cpp", "standins/applet_in_process.h", false},
      {"cpu/cpuid.cpp", "machine_profile/profile_reader.h", false},
      {"hw/tools_driver.cpp", "cpu/cpuid.h", false},
      {"cpu/cpuid.cpp", "app/applet.h", false},
      {"lcd/drawing.cpp", "lcdclient/client_state.h", false},
      {"lcdclient/lcd_client.cpp", "lcd/lcd_frame.h", false},
      {"app/applet.cpp", "tests/support/fresh_machine.h", false},
      // contracts: nothing outside them
      {"contracts/driver_answer.h", "contracts/driver_requests.h", true},
      {"contracts/lcd_abi.h", "platform/platform.h", false},
      {"contracts/lcd_abi.h", "lcd/lcd_frame.h", false},
      // the seam and its backends
      {"platform/platform.h", "contracts/callconv.h", true},
      {"platform/platform.h", "cpu/cpuid.h", false},
      {"platform/platform.h", "platform/emulated/machine.h", false},
      {"platform/win32/devices.cpp", "platform/platform.h", true},
      {"platform/win32/devices.cpp", "hw/tools_driver.h", false},
      {"platform/win32/devices.cpp", "platform/emulated/machine.h", false},
      {"platform/win32/devices.cpp", "machine_profile/profile_reader.h", false},
      {"platform/emulated/devices.cpp", "machine_profile/profile_reader.h", true},
      {"platform/emulated/devices.cpp", "platform/win32/win32.h", false},
      {"platform/emulated/devices.cpp", "lcdclient/client_state.h", false},
      {"platform/emulated/devices.cpp", "standins/applet_in_process.h", false},
      // the profiles' reader: the contracts only
      {"machine_profile/profile_reader.h", "contracts/cpuid_output.h", true},
      {"machine_profile/profile_reader.h", "platform/platform.h", false},
      {"machine_profile/profile_reader.h", "platform/emulated/machine.h", false},
      // what stands above: everything below it
      {"standins/applet_in_process.cpp", "app/applet.h", true},
      {"standins/lcd_manager/emulator_loader.cpp", "platform/emulated/machine.h", true},
      {"standins/applet_in_process.cpp", "simulator/options.h", false},
      {"standins/applet_in_process.cpp", "tests/support/fresh_machine.h", false},
      {"simulator/main.cpp", "standins/applet_in_process.h", true},
      {"simulator/main.cpp", "tests/support/frame_reader.h", false},
      {"tests/simulator/lcd_sim_test.cpp", "simulator/options.h", true},
      {"fuzz/applet_fuzzer.cpp", "standins/applet_in_process.h", true},
  };
  const LayerTable table = layoutTable();
  for (const ArrowCase& c : kCases)
    EXPECT_EQ(table.allows(c.from, c.to), c.allowed)
        << c.from << " -> " << c.to << ": its row allows " << table.allowedText(c.from);
}

// The reader of the table itself, on small tables of its own.
TEST(Layers, TheTableReaderTakesTheThirdColumn) {
  // The sample has four rows under its heading. The row for d/ comes after the line "After.",
  // which ends the table, so it must not be counted.
  const std::string text =
      "# Title\n\n## Folders\n\nSome words.\n\n| folder | what | includes |\n|---|---|---|\n"
      "| `a/` | the top | `b/`, `c/one.h` |\n| `b/` | below | nothing outside it |\n"
      "| `c/` | beside | anything |\n| `c/one.h` | one file | `b/` |\n\nAfter.\n"
      "| `d/` | not the table's | `a/` |\n## Next\n";
  LayerTable table;
  std::string error;
  ASSERT_TRUE(table.parse(text, "page", &error)) << error;
  EXPECT_EQ(table.layers().size(), 4u);
  // c/one.h has its own row, so it may not include a/x.h although c/ allows anything. The row of
  // a/ names c/one.h and not c/, so c/two.h is refused; d/ and ab/ have no row, so they may
  // include nothing.
  const ArrowCase kCases[] = {
      {"a/x.cpp", "b/y.h", true},     {"a/x.cpp", "c/one.h", true}, {"a/x.cpp", "c/two.h", false},
      {"a/x.cpp", "a/sub/z.h", true}, {"b/y.h", "a/x.h", false},    {"b/y.cpp", "b/y.h", true},
      {"c/two.cpp", "a/x.h", true},   {"c/one.h", "a/x.h", false},  {"c/one.h", "b/y.h", true},
      {"d/x.cpp", "a/x.h", false},    {"ab/x.cpp", "b/y.h", false},
  };
  for (const ArrowCase& c : kCases)
    EXPECT_EQ(table.allows(c.from, c.to), c.allowed) << c.from << " -> " << c.to;

  // Three ways to have no usable table: a heading with no bars after it, a row with no heading
  // before it, and a header with two columns, which fails before any row is read. The same object
  // can be reused, as parse first drops the rows of the last call.
  EXPECT_FALSE(table.parse("## Folders\n\nno table\n", "page", &error));
  EXPECT_FALSE(table.parse("| `a/` | x | y |\n", "page", &error)) << "a table outside the section";
  EXPECT_FALSE(
      table.parse("## Folders\n| folder | what |\n|---|---|\n| `a/` | x |\n", "page", &error));
}

}  // namespace
