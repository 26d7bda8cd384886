// Named machine profiles: plain-text descriptions of an emulated machine in
// platform/emulated/profiles/NAME.profile. The format:
//
//   # comment; numbers are decimal or 0x-hexadecimal
//   processors 2                           # logical processors (default 1)
//   process-mask 0x3                       # default: all of them
//   system-mask 0x3                        # default: all of them
//   cpuid LEAF EAX EBX ECX EDX             # the answer of every processor
//   cpuid@N LEAF EAX EBX ECX EDX           # the answer of processor N (from 1) only
//   cpuid-fault LEAF                       # this leaf faults (inside the guards)
//   no-cpuid                               # the CPUID availability test fails
//   msr INDEX VALUE                        # 64-bit model-specific register (unnamed: 0)
//   pci BUS DEVICE FUNCTION OFFSET VALUE   # 32-bit configuration register (unnamed: all ones)
//   driver present|absent|unopenable       # default present
//   stale-interface INSTANCE               # an EZRTools interface registered but not
//                                          # present (path \\?\root#ezrtools#INSTANCE#{...}),
//                                          # listed before the driver's own (0000)
//
// Comments may follow a line's content. "cpuid" lines apply to every
// processor wherever the "processors" line stands; "cpuid@N" overrides them
// for processor N. Both masks name only processors the profile has, and the
// process mask lies within the system mask. The first comment line of a file
// is its description.
#pragma once

#include <string>
#include <vector>

#include "machine_profile/profile_reader.h"
#include "platform/emulated/machine.h"

namespace emulated {

// Sets `machine`'s processors, registers and driver to the description's
// (the registry, the console and the clock stay) and empties its driver log.
void applyProfile(const machine_profile::ProfileDescription& description, Machine& machine);

// Reads the text (parseProfile) and applies it. A malformed text changes
// nothing and gives "SOURCE:LINE: message" in `*error` (when not null).
bool loadProfileText(const std::string& text, const std::string& sourceName, Machine& machine,
                     std::string* error);

// The same for a file; a file that cannot be read is an error too.
bool loadProfileFile(const std::string& path, Machine& machine, std::string* error);

// loadProfileFile(profilePath(name), ...).
bool loadProfile(const std::string& name, Machine& machine, std::string* error);

// The folder of the named profiles: the environment variable EZR_PROFILE_DIR
// when set, else the source tree's platform/emulated/profiles.
std::string profileDirectory();

// The names (without ".profile") of the profiles there, sorted.
std::vector<std::string> listProfiles();

// profileDirectory() + "/" + name + ".profile".
std::string profilePath(const std::string& name);

// The text of the profile's first comment line, without "#" and the spaces
// around it; empty when the file has none or cannot be read.
std::string profileDescription(const std::string& name);

}  // namespace emulated
