// What of a profile a run of the real program under Wine cannot give it.
// There the CPUID trap answers the instruction itself, but not the program's
// test for it (a flags-register toggle, which runs on the host processor),
// and a prefix's driver is installed and working or not there at all, by the
// kind of prefix.
#pragma once

#include <string>

#include "machine_profile/profile_reader.h"

namespace machine_profile {

// Empty when a run under Wine in a prefix with the test driver can give the
// program this profile's machine; else why not, in words.
std::string whyNotUnderWine(const ProfileDescription& profile);

}  // namespace machine_profile
