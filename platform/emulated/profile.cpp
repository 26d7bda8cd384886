// Profiles applied to the emulated machine, and the folder of the named ones.
#include "platform/emulated/profile.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace emulated {

// Copies a parsed profile into a machine, and finds, loads and lists the profiles stored as files.
// A load by name turns the name into a path, parses that file into a description and applies it
// only when parsing succeeded. The description must hold CPUID leaves for at least as many
// processors as it declares, since they are indexed without a check. Applying replaces the earlier
// processors, registers and stale interfaces instead of merging with them.
void applyProfile(const machine_profile::ProfileDescription& d, Machine& m) {
  m.processors.assign(d.processors, ProcessorModel{});
  for (std::uint32_t i = 0; i < d.processors; ++i) {
    m.processors[i].cpuid.leaves = d.cpuid[i];
    m.processors[i].cpuid.faulting = d.faultingLeaves;
  }
  m.processMask = d.processMask;
  m.systemMask = d.systemMask;
  m.cpuidPresent = d.cpuidPresent;
  m.msrs = d.msrs;
  m.pciConfig = d.pci;
  m.driver = d.driver;
  m.staleToolsInterfaces.clear();
  for (const std::string& instance : d.staleInterfaces)
    m.staleToolsInterfaces.push_back(toolsInterfacePath(instance));
  m.driverRequests.clear();
}

bool loadProfileText(const std::string& text, const std::string& sourceName, Machine& machine,
                     std::string* error) {
  machine_profile::ProfileDescription description;
  // Parsing fills a local description, so a failure returns before the machine is touched.
  if (!machine_profile::parseProfile(text, sourceName, &description, error)) return false;
  applyProfile(description, machine);
  return true;
}

bool loadProfileFile(const std::string& path, Machine& machine, std::string* error) {
  machine_profile::ProfileDescription description;
  if (!machine_profile::readProfileFile(path, &description, error)) return false;
  applyProfile(description, machine);
  return true;
}

bool loadProfile(const std::string& name, Machine& machine, std::string* error) {
  return loadProfileFile(profilePath(name), machine, error);
}

// An environment variable that is set but empty is passed over. The last fallback is a relative
// path, so it depends on the working directory.
std::string profileDirectory() {
  // NOLINTNEXTLINE(concurrency-mt-unsafe): read while the machine is set up, before any thread.
  if (const char* overridden = std::getenv("EZR_PROFILE_DIR"); overridden && *overridden)
    return overridden;
#ifdef EZR_PROFILE_DIR
  return EZR_PROFILE_DIR;
#else
  return "platform/emulated/profiles";
#endif
}

std::vector<std::string> listProfiles() {
  std::vector<std::string> names;
  std::error_code failed;
  // With the error_code form, a folder that cannot be opened yields an empty range, and the result
  // is an empty list.
  for (const auto& entry : std::filesystem::directory_iterator(profileDirectory(), failed)) {
    if (entry.path().extension() == ".profile" && entry.is_regular_file(failed))
      names.push_back(entry.path().stem().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::string profilePath(const std::string& name) {
  return profileDirectory() + "/" + name + ".profile";
}

std::string profileDescription(const std::string& name) {
  std::ifstream file(profilePath(name));
  for (std::string line; std::getline(file, line);) {
    const auto start = line.find_first_not_of(" \t");
    // Only a line whose first visible character is '#' counts; a comment after a setting is
    // skipped.
    if (start == std::string::npos || line[start] != '#') continue;
    std::string text = line.substr(start + 1);
    const auto first = text.find_first_not_of(" \t#");
    if (first == std::string::npos) continue;  // an empty comment line
    const auto last = text.find_last_not_of(" \t\r");
    // For "# Dual board\r", `text` is " Dual board\r", `first` is 1 and `last` is 10, which gives
    // the ten characters "Dual board".
    return text.substr(first, last - first + 1);
  }
  return "";
}

}  // namespace emulated
