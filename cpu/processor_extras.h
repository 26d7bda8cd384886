// Processor facts read straight from CPUID for the screens: brand string,
// cache sizes and long mode. Each CPUID runs inside a fault guard, and a
// fault leaves the caller's outputs as they were.
#pragma once

#include <cstdint>

// Characters 0-47 of `buffer` (at least 49) get the brand string, character
// 48 a terminator. On a fault prints "Error\n" and leaves the buffer alone.
void readBrandString(char* buffer);

// L1 (instruction plus data) and L2 sizes in KB. A fault stops at once:
// whatever was not yet set keeps its value.
void readCacheSizes(std::uint32_t& l1Kb, std::uint32_t& l2Kb);

// 1 when the processor supports long mode; 0 also on a fault.
int hasLongMode();
