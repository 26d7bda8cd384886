// Fuzz target: profile texts, which users and checks write by hand. A text is either accepted,
// or refused with a "SOURCE:LINE: message" error and the machine left exactly as it was.
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "platform/emulated/machine.h"
#include "platform/emulated/profile.h"

namespace {

constexpr const char* kSource = "fuzz.profile";

// What a profile may set, plus the registry, which it must never touch, in comparable form.
struct Snapshot {
  std::vector<std::vector<
      std::tuple<std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t>>>
      leaves;
  std::vector<std::set<std::uint32_t>> faulting;
  std::uint32_t processMask = 0;
  std::uint32_t systemMask = 0;
  bool cpuidPresent = false;
  std::map<std::uint32_t, std::uint64_t> msrs;
  std::map<emulated::PciAddress, std::uint32_t> pci;
  emulated::DriverState driver = emulated::DriverState::present;
  std::size_t driverRequests = 0;
  std::map<std::string, std::optional<std::vector<std::uint8_t>>> registry;

  bool operator==(const Snapshot&) const = default;
};

Snapshot snapshot(const emulated::Machine& m) {
  Snapshot s;
  for (const emulated::ProcessorModel& processor : m.processors) {
    auto& leaves = s.leaves.emplace_back();
    for (const auto& [leaf, out] : processor.cpuid.leaves)
      leaves.emplace_back(leaf, out.eax, out.ebx, out.ecx, out.edx);
    s.faulting.push_back(processor.cpuid.faulting);
  }
  s.processMask = m.processMask;
  s.systemMask = m.systemMask;
  s.cpuidPresent = m.cpuidPresent;
  s.msrs = m.msrs;
  s.pci = m.pciConfig;
  s.driver = m.driver;
  s.driverRequests = m.driverRequests.size();
  s.registry.insert(m.registry.begin(), m.registry.end());
  return s;
}

// A machine that no profile text can produce by accident, so that a partial change shows.
void configureUnlikely(emulated::Machine& m) {
  m.reset();
  m.setProcessorCount(3);
  m.setCpuidAll(0, {7, 0x11111111, 0x22222222, 0x33333333});
  m.setCpuid(2, 0x80000001, {1, 2, 3, 4});
  m.setCpuidFaultAll(0x80000007);
  m.processMask = 0x5;
  m.systemMask = 0x7;
  m.cpuidPresent = false;
  m.msrs[0xC0010042] = 0x0123456789ABCDEFull;
  m.pciConfig[emulated::PciAddress{0, 24, 3, 0xE8}] = 0xDEADBEEF;
  m.driver = emulated::DriverState::unopenable;
  m.driverRequests.push_back(emulated::DriverRequest{});
  m.setRegistryString("SOFTWARE\\Fuzz", "kept");
}

std::size_t lineCount(const std::string& text) {
  std::size_t lines = 0;
  for (char c : text) lines += c == '\n';
  if (!text.empty() && text.back() != '\n') ++lines;
  return lines;
}

// "SOURCE:LINE:" with LINE a line of the text, counted from 1.
bool hasLinePrefix(const std::string& error, const std::string& text) {
  const std::string source = std::string(kSource) + ":";
  if (error.compare(0, source.size(), source) != 0) return false;
  std::size_t i = source.size();
  std::uint64_t line = 0;
  for (; i < error.size() && error[i] >= '0' && error[i] <= '9' && line <= text.size(); ++i)
    line = line * 10 + static_cast<std::uint64_t>(error[i] - '0');
  return i > source.size() && i < error.size() && error[i] == ':' && error[source.size()] != '0' &&
         line >= 1 && line <= lineCount(text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Built once: a machine is not cheap, and never destroyed, like the process-wide one.
  static emulated::Machine& target = *new emulated::Machine;
  static emulated::Machine& fresh = *new emulated::Machine;

  const std::string text(reinterpret_cast<const char*>(data), size);
  configureUnlikely(target);
  const Snapshot before = snapshot(target);

  std::string error;
  if (!emulated::loadProfileText(text, kSource, target, &error)) {
    fuzzCheck(!error.empty(), "a refused profile has an error");
    fuzzCheck(hasLinePrefix(error, text), "the error starts with SOURCE:LINE:");
    fuzzCheck(snapshot(target) == before, "a refused profile changes nothing");
    fuzzCheck(!emulated::loadProfileText(text, kSource, target, nullptr),
              "the outcome does not depend on the error pointer");
    fuzzCheck(snapshot(target) == before, "a refused profile changes nothing (no error pointer)");
    return 0;
  }

  const Snapshot loaded = snapshot(target);
  fuzzCheck(loaded.leaves.size() >= 1 && loaded.leaves.size() <= 32, "1 to 32 processors");
  fuzzCheck(loaded.processMask != 0 && loaded.systemMask != 0, "no empty affinity mask");
  fuzzCheck(loaded.driverRequests == 0, "the driver log starts empty");
  fuzzCheck(loaded.registry == before.registry, "the registry is not part of a profile");

  // The result does not depend on what the machine held before.
  fresh.reset();
  std::string freshError;
  fuzzCheck(emulated::loadProfileText(text, kSource, fresh, &freshError),
            "a profile accepted once is accepted again");
  Snapshot onFresh = snapshot(fresh);
  onFresh.registry = loaded.registry;
  fuzzCheck(onFresh == loaded, "a profile sets the same machine whatever it held before");
  return 0;
}
