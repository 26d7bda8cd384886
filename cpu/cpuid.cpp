/*
 * Queries CPUID only after the platform reports it available, and otherwise hands back default
 * zeros; register text is unpacked by shifts, independent of host byte order.
 */
#include "cpu/cpuid.h"

#include "platform/platform.h"

CpuidRegisters queryCpuid(std::uint32_t leaf) {
  CpuidRegisters registers;
  if (!platform::cpuidAvailable()) return registers;
  const platform::CpuidOutput out = platform::cpuid(leaf);
  registers.eax = out.eax;
  registers.ebx = out.ebx;
  registers.ecx = out.ecx;
  registers.edx = out.edx;
  return registers;
}

void putRegisterText(char* out, std::uint32_t reg) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<char>((reg >> (8 * i)) & 0xFF);
}
