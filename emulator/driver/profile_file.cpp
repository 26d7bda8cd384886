/*
 * Parses profile text line by line into register entries and builds the value names for them.
 * Parsing appends to the caller's profile and stops at the first bad line, so entries from earlier
 * lines remain in it after an error.
 */
#include "emulator/driver/profile_file.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace {

// Signs are refused first because strtoull accepts them and would turn "-1" into the largest
// value. The base is given explicitly, so "010" is ten, not octal. `value` is written only on
// success.
bool parseNumber(const std::string& word, std::uint64_t max, std::uint64_t& value) {
  if (word.empty() || word[0] == '-' || word[0] == '+') return false;
  const bool hex = word.size() > 2 && word[0] == '0' && (word[1] == 'x' || word[1] == 'X');
  // strtoull reports overflow through errno but does not clear it, so an old error would reject a
  // good number.
  errno = 0;
  char* end = nullptr;
  const unsigned long long parsed = std::strtoull(word.c_str(), &end, hex ? 16 : 10);
  if (errno != 0 || *end != '\0' || parsed > max) return false;
  value = parsed;
  return true;
}

}  // namespace

std::string parseDriverProfile(const std::string& text, DriverProfile& profile) {
  std::istringstream lines(text);
  std::string line;
  int number = 0;
  while (std::getline(lines, line)) {
    ++number;
    if (const auto hash = line.find('#'); hash != std::string::npos) line.erase(hash);
    std::istringstream words(line);
    std::string kind;
    if (!(words >> kind)) continue;
    if (kind != "msr" && kind != "pci") continue;

    std::vector<std::uint64_t> fields;
    std::string word;
    const std::size_t wanted = kind == "msr" ? 2 : 5;
    while (words >> word) {
      std::uint64_t value = 0;
      const std::size_t at = fields.size();
      // Each limit matches the width of the field the number ends up in, so the casts below lose
      // nothing.
      std::uint64_t max = 0xFF;
      if (kind == "msr") max = at == 0 ? 0xFFFFFFFFull : ~0ull;
      if (kind == "pci" && at == 4) max = 0xFFFFFFFFull;
      if (!parseNumber(word, max, value)) {
        return "line " + std::to_string(number) + ": bad number '" + word + "'";
      }
      fields.push_back(value);
    }
    // Checked before any field is read by index; a surplus number is an error too.
    if (fields.size() != wanted) {
      return "line " + std::to_string(number) + ": " + kind + " wants " + std::to_string(wanted) +
             " numbers";
    }
    if (kind == "msr") {
      profile.msrs.push_back({static_cast<std::uint32_t>(fields[0]), fields[1]});
    } else {
      profile.pci.push_back(
          {static_cast<std::uint8_t>(fields[0]), static_cast<std::uint8_t>(fields[1]),
           static_cast<std::uint8_t>(fields[2]), static_cast<std::uint8_t>(fields[3]),
           static_cast<std::uint32_t>(fields[4])});
    }
  }
  return {};
}

std::string msrValueName(std::uint32_t index) {
  char name[32];
  std::snprintf(name, sizeof name, "msr-%x", static_cast<unsigned>(index));
  return name;
}

// Numbers are not padded: offset 4 ends in "-4", not "-04".
std::string pciValueName(std::uint8_t bus, std::uint8_t device, std::uint8_t function,
                         std::uint8_t offset) {
  char name[32];
  std::snprintf(name, sizeof name, "pci-%u-%u-%u-%x", static_cast<unsigned>(bus),
                static_cast<unsigned>(device), static_cast<unsigned>(function),
                static_cast<unsigned>(offset));
  return name;
}
