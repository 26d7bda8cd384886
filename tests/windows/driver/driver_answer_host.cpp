// The test driver's side of the driver cases: the profile written to the
// driver's Parameters in this Wine prefix, whose driver is up (the test runs
// through driver_prefix.sh run).
#include <windows.h>

#include <string>

#include "machine_profile/profile_reader.h"
#include "standins/driver/driver_parameters.h"
#include "tests/contract/driver_backend.h"

namespace driver_contract {

bool serveProfile(const std::string& profilePath, std::string* reason) {
  machine_profile::ProfileDescription profile;
  if (!machine_profile::readProfileFile(profilePath, &profile, reason)) return false;
  if (const std::uint32_t error = writeDriverProfile(profile); error != 0) {
    *reason = "writing the driver's register values: error " + std::to_string(error);
    return false;
  }
  return true;
}

// The values stay: they are the prefix's own (the same profile).
void tearDown() {}

// Unix files are on drive Z:.
std::string casesProfilePath() { return "Z:" EZR_DRIVER_CASES_PROFILE; }

std::uint32_t lastRequestError() { return GetLastError(); }

}  // namespace driver_contract
