// The four registers one CPUID query answers: what the platform seam hands the
// logic, and what a machine profile gives each leaf (so the emulated machine and
// the CPUID trap answer alike).
#pragma once

#include <cstdint>

struct CpuidOutput {
  std::uint32_t eax, ebx, ecx, edx;
};
