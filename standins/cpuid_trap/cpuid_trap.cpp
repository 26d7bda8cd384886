// A processor of a machine profile for a Wine process: preloaded into the
// Wine loader (LD_PRELOAD), it makes the CPUID instruction trap and answers
// it from the profile named by EZR_CPUID_PROFILE. Without that variable it
// does nothing.
//
// Two ways to make CPUID fault, chosen by EZR_CPUID_WAY:
//   kernel (or unset)  arch_prctl(ARCH_SET_CPUID, 0) turns every CPUID of a
//                      thread into SIGSEGV; the setting is inherited by the
//                      threads and processes created afterwards.
//   rewritten          nothing is set up: the program is a copy whose CPUID
//                      instructions were rewritten to int 0x77 (CD 77, the same
//                      length), which raises the same general-protection fault
//                      on any x86-64 kernel. Wine's own CPUIDs see the host.
// Both forms are answered alike. Wine installs its own SIGSEGV
// handler later: the sigaction below keeps that handler and leaves ours in
// place, so that every fault that is not an answerable CPUID reaches Wine
// (and the program's exception handlers) unchanged.
//
// Processor N of the profile is host processor N - 1 (sched_getcpu); a
// thread on a processor the profile lacks gets the answers of the lowest
// processor of the profile's process mask. A "cpuid-fault" leaf faults. The
// process mask becomes the process's affinity, which Wine reports to the
// program; the system mask stays the host's.
#include <asm/prctl.h>
#include <dlfcn.h>
#include <sched.h>
#include <signal.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "machine_profile/profile_reader.h"
#include "machine_profile/signal_forward.h"

namespace {

using SigactionCall = int (*)(int, const struct sigaction*, struct sigaction*);

SigactionCall realSigaction = nullptr;
const machine_profile::ProfileDescription* profile = nullptr;
std::uint32_t fallbackProcessor = 0;  // index of the lowest processor of the process mask

// Wine's SIGSEGV handler once it has installed one; before that, the default.
struct sigaction wineAction {};

#if defined(__x86_64__)
constexpr int kIp = REG_RIP, kA = REG_RAX, kB = REG_RBX, kC = REG_RCX, kD = REG_RDX;
#else
constexpr int kIp = REG_EIP, kA = REG_EAX, kB = REG_EBX, kC = REG_ECX, kD = REG_EDX;
#endif

void passOn(int signal, siginfo_t* info, void* context) {
  if (machine_profile::forwardToAction(wineAction, signal, info, context)) return;
  // Nobody wants it: the default action, once the faulting instruction runs again.
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  realSigaction(signal, &fallback, nullptr);
}

const std::map<std::uint32_t, CpuidOutput>& leavesOfThisProcessor() {
  const int host = sched_getcpu();
  if (host >= 0 && static_cast<std::uint32_t>(host) < profile->processors)
    return profile->cpuid[static_cast<std::uint32_t>(host)];
  return profile->cpuid[fallbackProcessor];
}

void onFault(int signal, siginfo_t* info, void* context) {
  auto* registers = static_cast<ucontext_t*>(context)->uc_mcontext.gregs;
  // A trapped CPUID is a general-protection fault (SI_KERNEL); page faults
  // carry an address and may have an unreadable instruction pointer.
  if (info->si_code == SI_KERNEL) {
    const auto* code = reinterpret_cast<const unsigned char*>(registers[kIp]);
    const auto leaf = static_cast<std::uint32_t>(registers[kA]);
    const bool cpuid = code[0] == 0x0F && code[1] == 0xA2;
    const bool rewritten = code[0] == 0xCD && code[1] == 0x77;
    // A faulting leaf reaches Wine as the fault it is: the program's guard
    // then sees an exception at the instruction, in either form.
    if ((cpuid || rewritten) && profile->faultingLeaves.count(leaf) == 0) {
      const auto& leaves = leavesOfThisProcessor();
      const auto found = leaves.find(leaf);
      const CpuidOutput out = found == leaves.end() ? CpuidOutput{} : found->second;
      // Like the instruction: the 32-bit results clear the upper halves.
      registers[kA] = static_cast<greg_t>(out.eax);
      registers[kB] = static_cast<greg_t>(out.ebx);
      registers[kC] = static_cast<greg_t>(out.ecx);
      registers[kD] = static_cast<greg_t>(out.edx);
      registers[kIp] += 2;
      return;
    }
  }
  passOn(signal, info, context);
}

// Ours, with the flags and mask of the handler it stands in front of (Wine
// runs its handlers on its own signal stack, with its own signals blocked).
int installOurs(const struct sigaction* like) {
  struct sigaction ours {};
  if (like != nullptr) {
    ours.sa_mask = like->sa_mask;
    ours.sa_flags = like->sa_flags & ~SA_RESETHAND;
  } else {
    sigemptyset(&ours.sa_mask);
  }
  ours.sa_flags |= SA_SIGINFO;
  ours.sa_sigaction = onFault;
  return realSigaction(SIGSEGV, &ours, nullptr);
}

[[noreturn]] void refuse(const std::string& message) {
  std::fprintf(stderr, "cpuid-trap: %s\n", message.c_str());
  std::fflush(stderr);
  _exit(125);
}

__attribute__((constructor)) void start() {
  const char* path = std::getenv("EZR_CPUID_PROFILE");
  if (path == nullptr || *path == '\0') return;
  const char* way = std::getenv("EZR_CPUID_WAY");
  const bool byKernel = way == nullptr || *way == '\0' || std::strcmp(way, "kernel") == 0;
  if (!byKernel && std::strcmp(way, "rewritten") != 0)
    refuse(std::string("EZR_CPUID_WAY is \"") + way + "\", not kernel or rewritten");
  realSigaction = reinterpret_cast<SigactionCall>(dlsym(RTLD_NEXT, "sigaction"));
  if (realSigaction == nullptr) refuse("no sigaction to stand in front of");

  auto* description = new machine_profile::ProfileDescription;
  std::string error;
  if (!machine_profile::readProfileFile(path, description, &error)) refuse(error);
  if (!description->cpuidPresent)
    refuse(std::string(path) + ": a processor without CPUID cannot be trapped");
  profile = description;
  while (fallbackProcessor + 1 < profile->processors &&
         (profile->processMask & (1u << fallbackProcessor)) == 0)
    ++fallbackProcessor;

  cpu_set_t affinity;
  CPU_ZERO(&affinity);
  for (std::uint32_t bit = 0; bit < profile->processors; ++bit)
    if ((profile->processMask & (1u << bit)) != 0) CPU_SET(bit, &affinity);
  if (sched_setaffinity(0, sizeof affinity, &affinity) != 0)
    refuse(std::string("the host cannot run on the profile's process mask (sched_setaffinity: ") +
           std::strerror(errno) + ")");

  wineAction.sa_handler = SIG_DFL;
  if (installOurs(nullptr) != 0) refuse(std::string("sigaction: ") + std::strerror(errno));
  if (byKernel && syscall(SYS_arch_prctl, ARCH_SET_CPUID, 0) != 0)
    refuse(std::string("this kernel cannot make CPUID trap (arch_prctl: ") + std::strerror(errno) +
           "); a copy of the program with its CPUID sites rewritten runs with "
           "EZR_CPUID_WAY=rewritten");
}

}  // namespace

// Wine's handler for SIGSEGV is kept, not installed: ours stays in front.
extern "C" int sigaction(int signal, const struct sigaction* action, struct sigaction* old) {
  if (realSigaction == nullptr)
    realSigaction = reinterpret_cast<SigactionCall>(dlsym(RTLD_NEXT, "sigaction"));
  if (signal != SIGSEGV || profile == nullptr) return realSigaction(signal, action, old);
  const struct sigaction before = wineAction;  // `old` may be `action`
  if (action != nullptr) {
    if (installOurs(action) != 0) return -1;
    wineAction = *action;
  }
  if (old != nullptr) *old = before;
  return 0;
}
