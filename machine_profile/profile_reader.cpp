// The profile parser: settings are gathered line by line and checked as a
// whole before anything is handed out.
#include "machine_profile/profile_reader.h"

#include <fstream>
#include <optional>
#include <sstream>

namespace machine_profile {

namespace {

// What a profile sets, gathered before anything is applied.
struct Settings {
  // An empty optional means the profile did not set the value, so describe() can supply the
  // default and parseProfile() can skip checks on it.
  std::optional<std::uint32_t> processors;
  std::optional<std::uint32_t> processMask;
  std::optional<std::uint32_t> systemMask;
  std::map<std::uint32_t, CpuidOutput> cpuidAll;
  struct Override {
    std::uint32_t processor;
    std::uint32_t leaf;
    CpuidOutput out;
    int line;
  };
  // Kept as a list instead of being merged at once, because a later line may still set the
  // processor count or the same leaf for all processors. The line number is kept for the range
  // error found after the last line.
  std::vector<Override> cpuidOne;
  std::set<std::uint32_t> faulting;
  bool noCpuid = false;
  std::map<std::uint32_t, std::uint64_t> msrs;
  std::map<PciAddress, std::uint32_t> pci;
  std::optional<DriverState> driver;
  std::vector<std::string> staleInterfaces;
};

struct Failure {
  int line;
  std::string message;
};

// Splits on whitespace after cutting the line at '#'. Without a '#', find gives npos and the whole
// line is kept; a blank or comment-only line gives no fields.
std::vector<std::string> fieldsOf(const std::string& line) {
  std::vector<std::string> fields;
  std::istringstream in(line.substr(0, line.find('#')));
  for (std::string field; in >> field;) fields.push_back(field);
  return fields;
}

// A decimal or 0x-hexadecimal number of at most `maximum`.
std::optional<std::uint64_t> numberOf(const std::string& text, std::uint64_t maximum) {
  std::string digits = text;
  int base = 10;
  // A bare "0x" is too short to count as hexadecimal, so it stays decimal and fails on the 'x'.
  if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
    digits = digits.substr(2);
    base = 16;
  }
  // Twenty is the digit count of the largest 64-bit number in decimal. Leading zeros count towards
  // it, in hexadecimal too.
  if (digits.empty() || digits.size() > 20) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : digits) {
    int digit = -1;
    if (c >= '0' && c <= '9')
      digit = c - '0';
    else if (base == 16 && c >= 'a' && c <= 'f')
      digit = c - 'a' + 10;
    else if (base == 16 && c >= 'A' && c <= 'F')
      digit = c - 'A' + 10;
    if (digit < 0) return std::nullopt;
    // Tests for overflow before multiplying, since a wrapped value could pass the maximum check.
    // With 1844674407370955161 read so far, a next digit 5 gives exactly UINT64_MAX and passes; a
    // 6 lowers the limit to ...160 and is refused.
    if (value > (UINT64_MAX - static_cast<std::uint64_t>(digit)) / static_cast<std::uint64_t>(base))
      return std::nullopt;
    value = value * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(digit);
  }
  if (value > maximum) return std::nullopt;
  return value;
}

// Checks the fields of one line. Its checks return false after recording a failure, so callers
// chain them with && and stop at the first one. expect() has to come first in the chain, because
// number() and field() index the fields without a bounds check.
class LineParser {
 public:
  LineParser(int line, std::vector<std::string> fields) : line_(line), fields_(std::move(fields)) {}

  // Exactly `count` fields after the keyword, else a failure.
  bool expect(std::size_t count, const char* usage) {
    // The keyword itself is field 0, hence the extra one.
    if (fields_.size() == count + 1) return true;
    fail(std::string("'") + fields_[0] + "' takes " + std::to_string(count) +
         (count == 1 ? " value" : " values") + ": " + usage);
    return false;
  }

  // Field `index` as a number of at most `maximum`; `what` names it.
  bool number(std::size_t index, std::uint64_t maximum, const char* what, std::uint64_t* value) {
    const std::string& text = fields_[index];
    // Parsed twice to tell two mistakes apart: for a bus, "25x" is a bad number while "256" is out
    // of range. A number too large for 64 bits counts as bad.
    if (!numberOf(text, UINT64_MAX)) {
      fail(std::string("bad number '") + text + "' for " + what);
      return false;
    }
    auto parsed = numberOf(text, maximum);
    if (!parsed) {
      std::ostringstream message;
      message << what << " '" << text << "' is out of range (at most " << maximum << ")";
      fail(message.str());
      return false;
    }
    *value = *parsed;
    return true;
  }

  bool u32(std::size_t index, const char* what, std::uint32_t* value) {
    std::uint64_t wide = 0;
    if (!number(index, 0xFFFFFFFFu, what, &wide)) return false;
    *value = static_cast<std::uint32_t>(wide);
    return true;
  }

  void fail(std::string message) {
    // The first failure stays; later ones on the same line are dropped.
    if (!failure) failure = Failure{line_, std::move(message)};
  }

  const std::string& field(std::size_t index) const { return fields_[index]; }
  int line() const { return line_; }

  std::optional<Failure> failure;

 private:
  int line_;
  std::vector<std::string> fields_;
};

// Applies one line to the settings. Values are stored after the whole line has passed its checks,
// and `seen` maps each setting's name to the line that first gave it, for duplicate errors and for
// the mask checks in parseProfile().
std::optional<Failure> parseLine(LineParser& p, const std::string& keyword, Settings& s,
                                 std::map<std::string, int>& seen) {
  auto once = [&](const std::string& name) {
    // emplace leaves an existing entry alone, so it->second is still the first line when the name
    // is a duplicate. Callers build names from parsed numbers where they can, so "msr 16 1" and
    // "msr 0x10 1" collide as "msr 16".
    auto [it, fresh] = seen.emplace(name, p.line());
    if (!fresh)
      p.fail("duplicate '" + name + "' (first on line " + std::to_string(it->second) + ")");
    return fresh;
  };
  auto registers = [&](std::size_t first, CpuidOutput* out) {
    return p.u32(first, "EAX", &out->eax) && p.u32(first + 1, "EBX", &out->ebx) &&
           p.u32(first + 2, "ECX", &out->ecx) && p.u32(first + 3, "EDX", &out->edx);
  };

  if (keyword == "processors") {
    std::uint64_t count = 0;
    if (p.expect(1, "processors COUNT") && p.number(1, 32, "processor count", &count)) {
      // number() checks just the upper bound, so zero needs its own test.
      if (count == 0)
        p.fail("processor count must be 1 to 32");
      else if (once(keyword))
        s.processors = static_cast<std::uint32_t>(count);
    }
  } else if (keyword == "process-mask" || keyword == "system-mask") {
    std::uint32_t mask = 0;
    if (p.expect(1, (keyword + " MASK").c_str()) && p.u32(1, "mask", &mask)) {
      if (mask == 0)
        p.fail(keyword + " must not be 0");
      else if (once(keyword))
        (keyword == "process-mask" ? s.processMask : s.systemMask) = mask;
    }
  } else if (keyword == "cpuid") {
    std::uint32_t leaf = 0;
    CpuidOutput out{};
    if (p.expect(5, "cpuid LEAF EAX EBX ECX EDX") && p.u32(1, "LEAF", &leaf) &&
        registers(2, &out)) {
      if (once("cpuid " + std::to_string(leaf))) s.cpuidAll[leaf] = out;
    }
  } else if (keyword.rfind("cpuid@", 0) == 0) {
    std::uint64_t processor = 0;
    std::uint32_t leaf = 0;
    CpuidOutput out{};
    // The text after the six characters of "cpuid@": "cpuid@3" gives "3".
    const std::string number = keyword.substr(6);
    auto parsed = numberOf(number, 32);
    if (!numberOf(number, UINT64_MAX))
      p.fail("bad processor number '" + number + "' in '" + keyword + "'");
    else if (!parsed || *parsed == 0)
      p.fail("processor number " + number + " is out of range (1 to 32)");
    else
      processor = *parsed;
    // The failure test keeps a bad processor number from going on with `processor` still 0, which
    // describe() would turn into an index below the first element.
    if (!p.failure && p.expect(5, "cpuid@N LEAF EAX EBX ECX EDX") && p.u32(1, "LEAF", &leaf) &&
        registers(2, &out)) {
      if (once(keyword + " " + std::to_string(leaf)))
        s.cpuidOne.push_back({static_cast<std::uint32_t>(processor), leaf, out, p.line()});
    }
  } else if (keyword == "cpuid-fault") {
    std::uint32_t leaf = 0;
    // A repeated leaf is harmless in a set, so this keyword has no duplicate check.
    if (p.expect(1, "cpuid-fault LEAF") && p.u32(1, "LEAF", &leaf)) s.faulting.insert(leaf);
  } else if (keyword == "no-cpuid") {
    if (p.expect(0, "no-cpuid")) s.noCpuid = true;
  } else if (keyword == "msr") {
    std::uint32_t index = 0;
    std::uint64_t value = 0;
    if (p.expect(2, "msr INDEX VALUE") && p.u32(1, "MSR index", &index) &&
        p.number(2, UINT64_MAX, "MSR value", &value)) {
      if (once("msr " + std::to_string(index))) s.msrs[index] = value;
    }
  } else if (keyword == "pci") {
    std::uint64_t bus = 0, device = 0, function = 0, offset = 0;
    std::uint32_t value = 0;
    if (p.expect(5, "pci BUS DEVICE FUNCTION OFFSET VALUE") && p.number(1, 255, "bus", &bus) &&
        p.number(2, 31, "device", &device) && p.number(3, 7, "function", &function) &&
        p.number(4, 255, "offset", &offset) && p.u32(5, "register value", &value)) {
      // The limits checked above (255, 31, 7 and 255) make these narrowing casts lossless.
      const PciAddress address{static_cast<std::uint8_t>(bus), static_cast<std::uint8_t>(device),
                               static_cast<std::uint8_t>(function),
                               static_cast<std::uint8_t>(offset)};
      std::ostringstream name;
      name << "pci " << bus << ' ' << device << ' ' << function << ' ' << offset;
      if (once(name.str())) s.pci[address] = value;
    }
  } else if (keyword == "driver") {
    if (p.expect(1, "driver present|absent|unopenable")) {
      const std::string& state = p.field(1);
      std::optional<DriverState> parsed;
      if (state == "present")
        parsed = DriverState::present;
      else if (state == "absent")
        parsed = DriverState::absent;
      else if (state == "unopenable")
        parsed = DriverState::unopenable;
      if (!parsed)
        p.fail("driver state '" + state + "' is not present, absent or unopenable");
      else if (once(keyword))
        s.driver = parsed;
    }
  } else if (keyword == "stale-interface") {
    // May be repeated; the entries keep the order of their lines.
    if (p.expect(1, "stale-interface INSTANCE")) s.staleInterfaces.push_back(p.field(1));
  } else {
    p.fail("unknown keyword '" + keyword + "'");
  }
  return p.failure;
}

// Turns checked settings into the full description, filling in defaults. It relies on
// parseProfile() having checked the override processor numbers against the count.
ProfileDescription describe(const Settings& s) {
  ProfileDescription d;
  d.processors = s.processors.value_or(1);
  // Shifting a 32-bit value by 32 is undefined, so 32 processors are a case of their own. Four
  // processors give (1 << 4) - 1 = 0xF.
  const std::uint32_t all = d.processors == 32 ? 0xFFFFFFFFu : (1u << d.processors) - 1;
  d.cpuid.assign(d.processors, s.cpuidAll);
  // Runs after the shared answers are copied to every processor, so an override wins wherever its
  // line stood. "cpuid@2 1 ..." replaces leaf 1 in d.cpuid[1] and leaves the other processors'
  // leaf 1 as it was.
  for (const auto& one : s.cpuidOne) d.cpuid[one.processor - 1][one.leaf] = one.out;
  d.faultingLeaves = s.faulting;
  d.processMask = s.processMask.value_or(all);
  d.systemMask = s.systemMask.value_or(all);
  d.cpuidPresent = !s.noCpuid;
  d.msrs = s.msrs;
  d.pci = s.pci;
  d.driver = s.driver.value_or(DriverState::present);
  d.staleInterfaces = s.staleInterfaces;
  return d;
}

}  // namespace

// Works in two stages: lines are parsed until the first failure, then the checks that need several
// settings together run. The description is written at the very end, so a failure cannot leave it
// half filled.
bool parseProfile(const std::string& text, const std::string& sourceName,
                  ProfileDescription* description, std::string* error) {
  Settings settings;
  std::map<std::string, int> seen;
  std::optional<Failure> failure;
  std::istringstream in(text);
  int lineNumber = 0;
  for (std::string line; !failure && std::getline(in, line);) {
    ++lineNumber;
    // getline removes the '\n' but leaves the '\r' of a CRLF line ending.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::vector<std::string> fields = fieldsOf(line);
    if (fields.empty()) continue;
    // A copy, because the fields are moved into the parser on the next line.
    const std::string keyword = fields[0];
    LineParser parser(lineNumber, std::move(fields));
    failure = parseLine(parser, keyword, settings, seen);
  }
  if (!failure) {
    const std::uint32_t count = settings.processors.value_or(1);
    // Waits until all lines are read, since "processors" may come after the "cpuid@N" lines.
    // Without that keyword the count is 1, so "cpuid@2" fails.
    for (const auto& one : settings.cpuidOne) {
      if (one.processor > count) {
        failure = Failure{one.line, "processor " + std::to_string(one.processor) +
                                        " is out of range (the profile has " +
                                        std::to_string(count) + ")"};
        break;
      }
    }
  }
  // Applies when both masks are given. Process mask 0x5 with system mask 0x3 leaves bit 0x4
  // outside and fails.
  if (!failure && settings.processMask && settings.systemMask &&
      (*settings.processMask & ~*settings.systemMask) != 0)
    failure = Failure{seen["process-mask"], "process-mask is not within system-mask"};
  // A mask cannot name a processor the machine does not have.
  if (!failure) {
    const std::uint32_t count = settings.processors.value_or(1);
    const std::uint32_t present = count >= 32 ? 0xFFFFFFFFu : (1u << count) - 1;
    for (const char* keyword : {"system-mask", "process-mask"}) {
      const auto& mask =
          std::string(keyword) == "system-mask" ? settings.systemMask : settings.processMask;
      // With 2 processors `present` is 0x3, so a mask of 0x4 fails. A mask that is set has its
      // line in `seen`, so the lookup finds a real line number.
      if (mask && (*mask & ~present) != 0) {
        failure = Failure{seen[keyword], std::string(keyword) + " names processors beyond the " +
                                             std::to_string(count) + " of the profile"};
        break;
      }
    }
  }
  if (failure) {
    if (error) *error = sourceName + ":" + std::to_string(failure->line) + ": " + failure->message;
    return false;
  }
  *description = describe(settings);
  return true;
}

// An empty file is a valid profile: no line sets anything, and the result is the default machine
// with one processor.
bool readProfileFile(const std::string& path, ProfileDescription* description, std::string* error) {
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    if (error) *error = path + ": cannot read the profile";
    return false;
  }
  std::ostringstream text;
  text << file.rdbuf();
  return parseProfile(text.str(), path, description, error);
}

}  // namespace machine_profile
