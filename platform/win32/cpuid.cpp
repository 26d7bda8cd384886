// The CPUID instruction and the test for it.
#include <cpuid.h>

#include "platform/platform.h"

namespace platform {

namespace {
// Bit 21 of EFLAGS, the ID flag: a processor on which software can toggle it has the CPUID
// instruction.
constexpr std::uintptr_t kIdFlag = 1u << 21;
}  // namespace

bool cpuidAvailable() {
  // Invert the identification flag, read the flags back, restore them.
  std::uintptr_t original = 0;
  std::uintptr_t changed = 0;
#if defined(__x86_64__)
  // The outputs are early-clobber ("=&r") because %0 and %1 are written before %2 is read; sharing
  // a register would destroy the mask.
  asm volatile(
      "pushfq\n\t"
      "popq %0\n\t"
      "movq %0, %1\n\t"
      "xorq %2, %1\n\t"
      "pushq %1\n\t"
      "popfq\n\t"
      "pushfq\n\t"
      "popq %1\n\t"
      "pushq %0\n\t"
      "popfq"
      : "=&r"(original), "=&r"(changed)
      : "r"(kIdFlag)
      : "cc", "memory");
#else
  asm volatile(
      "pushfl\n\t"
      "popl %0\n\t"
      "movl %0, %1\n\t"
      "xorl %2, %1\n\t"
      "pushl %1\n\t"
      "popfl\n\t"
      "pushfl\n\t"
      "popl %1\n\t"
      "pushl %0\n\t"
      "popfl"
      : "=&r"(original), "=&r"(changed)
      : "r"(kIdFlag)
      : "cc", "memory");
#endif
  // Other flags may differ between the two reads, so only the ID bit decides.
  return ((original ^ changed) & kIdFlag) != 0;
}

CpuidOutput cpuid(std::uint32_t leaf) {
  CpuidOutput out{};
  // Subleaf 0 is fixed: a leaf with several subleaves reports just its first.
  __cpuid_count(leaf, 0, out.eax, out.ebx, out.ecx, out.edx);
  return out;
}

}  // namespace platform
