// The emulated machine's side of the driver cases: the profile loaded into a
// fresh machine, whose driver is present.
#include "tests/contract/driver_backend.h"

#include <string>

#include "platform/emulated/profile.h"
#include "tests/support/fresh_machine.h"

namespace driver_contract {

bool serveProfile(const std::string& profilePath, std::string* reason) {
  emulated::Machine& machine = test_support::freshMachine();
  return emulated::loadProfileFile(profilePath, machine, reason);
}

void tearDown() { emulated::machine().reset(); }

std::string casesProfilePath() { return EZR_DRIVER_CASES_PROFILE; }

std::uint32_t lastRequestError() {
  const auto& requests = emulated::machine().driverRequests;
  return requests.empty() ? 0 : requests.back().error;
}

}  // namespace driver_contract
