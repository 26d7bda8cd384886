/*
 * Looks for the first obstacle to running a profile under Wine and returns it as text, empty when
 * there is none. CPUID presence is tested before the driver, so a profile with both obstacles
 * reports the CPUID one.
 */
#include "machine_profile/under_wine.h"

namespace machine_profile {

std::string whyNotUnderWine(const ProfileDescription& profile) {
  if (!profile.cpuidPresent)
    return "its CPUID availability test is a flags-register toggle, which runs on the host";
  switch (profile.driver) {
    case DriverState::present:
      return "";
    case DriverState::absent:
      return "its driver is not installed, which needs a prefix of another kind (see the "
             "refusal-driver case)";
    case DriverState::unopenable:
      return "its driver cannot be opened, which Wine cannot refuse (an open reaches a driver "
             "only after it returned)";
  }
  return "";
}

}  // namespace machine_profile
