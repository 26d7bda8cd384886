// What one pinned run reports to its caller.
#pragma once

#include <cstdint>

struct AffinityRunResult {
  // 0: the probe ran pinned to the processor and was waited for;
  // 1: the processor is not one the process may run on, so nothing ran.
  std::int32_t runStatus = 0;
  std::uint32_t requestedMask = 0;  // the processor's bit, 0 for an unaddressable number
  std::uint32_t processMask = 0;
  std::uint32_t systemMask = 0;
  std::uint32_t effectiveMask = 0;  // processMask AND requestedMask
  std::uint32_t waitResult = 0;     // meaningful for runStatus 0 only
};
