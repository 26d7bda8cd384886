// The driver cases run against either backend: natively on the emulated
// machine, under Wine on the test EZRTools driver in a prefix of its own. Each
// suite provides these hooks.
#pragma once

#include <cstdint>
#include <string>

namespace driver_contract {

// Makes the driver serve the registers of the machine profile at
// `profilePath` (a path of this host, as the suite was given it); false with
// a reason when it cannot.
bool serveProfile(const std::string& profilePath, std::string* reason);

// Around every case.
void tearDown();

// The profile the cases' expectations come from.
std::string casesProfilePath();

// The error of the request just refused, as the system gives it to the
// caller; asked right after the request.
std::uint32_t lastRequestError();

}  // namespace driver_contract
