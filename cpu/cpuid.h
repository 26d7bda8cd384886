// One CPUID query, with the availability test first.
#pragma once

#include <cstdint>

struct CpuidRegisters {
  std::uint32_t eax = 0;
  std::uint32_t ebx = 0;
  std::uint32_t ecx = 0;
  std::uint32_t edx = 0;
};

// All four registers are 0 where the processor has no CPUID instruction.
CpuidRegisters queryCpuid(std::uint32_t leaf);

// The four characters a register holds in a vendor or brand string, its lowest
// byte first, into out[0] to out[3] (no terminator).
void putRegisterText(char* out, std::uint32_t reg);
