// The family of one particular logical processor, learnt by a probe that
// runs on it.
#pragma once

#include <cstdint>
#include <string>

#include "contracts/callconv.h"

struct FamilyProbeResult {
  std::string familyText;  // decimal, "15" for family 0Fh; empty until the probe writes it
};

// Probe routine: takes the ProbeThreadArgs of its run, whose record is a
// FamilyProbeResult. Runs on a probe thread only. Exit code 0.
std::uint32_t EZR_WINAPI FamilyProbe(void* argument);

// The family of logical processor `processor` (from 1), or 0 when the number
// is outside 1..processorCount or nothing could be learnt.
std::int32_t processorFamily(std::int32_t processor);
