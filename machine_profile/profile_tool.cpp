// ezr-profile: what the scripts of the runs under Wine ask of a machine
// profile, as the profile reader reads it.
#include <cstdio>
#include <string>

#include "machine_profile/profile_reader.h"
#include "machine_profile/under_wine.h"

namespace {

constexpr int kBadOption = 2;
// Distinct from kBadOption so a script can tell an unsuitable profile from one that could not be
// read.
constexpr int kNotUnderWine = 5;

constexpr const char* kUsage = R"(usage: ezr-profile --driver-state PROFILE_FILE
       ezr-profile --under-wine PROFILE_FILE
  --driver-state  prints the profile's driver: present, absent or unopenable
                  (a live run picks its prefix by it)
  --under-wine    exit 0 when a run under Wine (the CPUID trap and the test
                  driver) can give the program the profile's machine, else 5
                  with the reason
Exit status 2 for a bad option or profile.
)";

// Returns the exit status so main can report and leave in one statement. The message goes to
// stderr, keeping stdout for the answers.
int fail(const std::string& message) {
  std::fprintf(stderr, "ezr-profile: %s\n", message.c_str());
  return kBadOption;
}

const char* driverStateName(machine_profile::DriverState state) {
  switch (state) {
    case machine_profile::DriverState::present:
      return "present";
    case machine_profile::DriverState::absent:
      return "absent";
    case machine_profile::DriverState::unopenable:
      return "unopenable";
  }
  // Reached just for a value outside the enumerators; the switch has no default.
  return "unknown";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::string(argv[1]) == "--help") {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (argc != 3) return fail("one query and one profile file (see --help)");
  const std::string query = argv[1];
  // Checked before the file is read, so an unknown query is reported even when the profile is bad
  // too. Past this point, a query other than --driver-state must be --under-wine.
  if (query != "--driver-state" && query != "--under-wine")
    return fail("unknown query '" + query + "' (see --help)");
  machine_profile::ProfileDescription description;
  std::string error;
  if (!machine_profile::readProfileFile(argv[2], &description, &error)) return fail(error);
  if (query == "--driver-state") {
    std::printf("%s\n", driverStateName(description.driver));
    return 0;
  }
  const std::string why = machine_profile::whyNotUnderWine(description);
  // An empty reason means the profile suits Wine: nothing is printed and the status is 0.
  // Otherwise the reason goes to stdout with status 5.
  if (why.empty()) return 0;
  std::printf("%s\n", why.c_str());
  return kNotUnderWine;
}
