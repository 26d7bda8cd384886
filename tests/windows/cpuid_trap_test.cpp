// The CPUID trap of the Wine runs, tested natively: a host program (built
// with the host's compiler, not for Windows) that runs itself again with the
// trap preloaded and a small profile, then checks the answers CPUID gives on
// each processor and that other faults still reach its own SIGSEGV handler,
// as Wine's would. It does so in each way the trap has: with the kernel
// trapping CPUID where it can, and always as a copy of itself whose CPUID
// instructions are int 0x77 (built from this source with
// EZR_CPUID_REWRITTEN, the same length at the same places).
//
//   cpuid_trap_test TRAP_LIBRARY WORK_DIR REWRITTEN_TEST
//
// Exit status 0 when every check of every way that ran holds, 1 otherwise,
// 77 (skipped) on a host of one processor. EZR_CPUID_WAY=rewritten leaves the
// kernel's way out.
#include <asm/prctl.h>
#include <sched.h>
#include <setjmp.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

// The address of the CPUID instruction of the faulting leaf below.
extern "C" const char faultingCpuid[];

// The program's CPUID instruction, in the form of this build.
#if defined(EZR_CPUID_REWRITTEN)
#define EZR_CPUID ".byte 0xcd, 0x77"
constexpr bool kRewritten = true;
#else
#define EZR_CPUID "cpuid"
constexpr bool kRewritten = false;
#endif

namespace {

struct Answer {
  std::uint32_t eax, ebx, ecx, edx;
};

// Host processor `host` asks `leaf` and must get `want`.
struct Case {
  const char* what;
  int host;
  std::uint32_t leaf;
  Answer want;
};

// Processor 1 is host processor 0, processor 2 host processor 1.
constexpr const char* kProfile =
    "processors 2\n"
    "process-mask 0x3\n"
    "cpuid 0x00000000 0x00000001 0x68747541 0x525A4563 0x69746E65\n"
    "cpuid 0x00000001 0x00060FB1 0x00020800 0x00000000 0x00000000\n"
    "cpuid 0x80000002 0x20525A45 0x76726154 0x3436206F 0x20325A20\n"
    "cpuid@2 0x80000002 0x20525A45 0x7672614B 0x3436206F 0x20325A20\n"
    "cpuid-fault 0x80000005\n";

constexpr Case kCases[] = {
    {"vendor leaf, processor 1", 0, 0x0, {0x1, 0x68747541, 0x525A4563, 0x69746E65}},
    {"vendor leaf, processor 2", 1, 0x0, {0x1, 0x68747541, 0x525A4563, 0x69746E65}},
    {"signature, processor 2", 1, 0x1, {0x00060FB1, 0x00020800, 0, 0}},
    {"brand, processor 1", 0, 0x80000002, {0x20525A45, 0x76726154, 0x3436206F, 0x20325A20}},
    {"brand of its own, processor 2",
     1,
     0x80000002,
     {0x20525A45, 0x7672614B, 0x3436206F, 0x20325A20}},
    {"a leaf the profile lacks", 0, 0x80000008, {0, 0, 0, 0}},
};

constexpr std::uint32_t kFaultingLeaf = 0x80000005;

int failures = 0;

void check(bool ok, const std::string& what) {
  if (!ok) {
    std::printf("FAIL: %s\n", what.c_str());
    ++failures;
  }
}

Answer cpuid(std::uint32_t leaf) {
  Answer a{};
  asm volatile(EZR_CPUID : "=a"(a.eax), "=b"(a.ebx), "=c"(a.ecx), "=d"(a.edx) : "a"(leaf), "c"(0));
  return a;
}

// The instruction itself, as Wine's own code has it.
Answer hostCpuid(std::uint32_t leaf) {
  Answer a{};
  asm volatile("cpuid" : "=a"(a.eax), "=b"(a.ebx), "=c"(a.ecx), "=d"(a.edx) : "a"(leaf), "c"(0));
  return a;
}

bool operator==(const Answer& a, const Answer& b) {
  return a.eax == b.eax && a.ebx == b.ebx && a.ecx == b.ecx && a.edx == b.edx;
}

bool pinTo(int host) {
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(host, &set);
  return sched_setaffinity(0, sizeof set, &set) == 0 && sched_getcpu() == host;
}

std::string hex(const Answer& a) {
  char text[64];
  std::snprintf(text, sizeof text, "%08x %08x %08x %08x", a.eax, a.ebx, a.ecx, a.edx);
  return text;
}

void checkCase(const Case& c) {
  if (!pinTo(c.host)) {
    check(false, std::string(c.what) + ": cannot run on host processor " + std::to_string(c.host));
    return;
  }
  const Answer got = cpuid(c.leaf);
  check(got == c.want, std::string(c.what) + ": got " + hex(got) + ", expected " + hex(c.want));
}

// The program's own SIGSEGV handler, installed after the trap like Wine's.
sigjmp_buf recovery;
volatile sig_atomic_t faults = 0;
volatile int lastCode = 0;
volatile std::uintptr_t lastIp = 0;

void onSegv(int, siginfo_t* info, void* context) {
  faults = faults + 1;
  lastCode = info->si_code;
  lastIp =
      static_cast<std::uintptr_t>(static_cast<ucontext_t*>(context)->uc_mcontext.gregs[REG_RIP]);
  siglongjmp(recovery, 1);
}

// Once only: the instruction's label must not be copied.
__attribute__((noinline)) void runTrapped() {
  // The kernel's trap is set only in its way; in the other, Wine's own
  // CPUIDs keep the host's answers.
  if (kRewritten) {
    check(syscall(SYS_arch_prctl, ARCH_GET_CPUID, 0) == 1,
          "the trap made CPUID trap although the program's sites are rewritten");
    check(!(hostCpuid(0) == kCases[0].want), "an unrewritten CPUID got the profile's answer");
  } else {
    check(syscall(SYS_arch_prctl, ARCH_GET_CPUID, 0) == 0, "CPUID does not trap in this process");
  }

  cpu_set_t mask;
  CPU_ZERO(&mask);
  check(sched_getaffinity(0, sizeof mask, &mask) == 0 && CPU_COUNT(&mask) == 2 &&
            CPU_ISSET(0, &mask) && CPU_ISSET(1, &mask),
        "the process may not run on exactly the profile's processors 1 and 2");

  struct sigaction mine {};
  mine.sa_sigaction = onSegv;
  mine.sa_flags = SA_SIGINFO;
  sigemptyset(&mine.sa_mask);
  struct sigaction before {};
  check(sigaction(SIGSEGV, &mine, &before) == 0, "sigaction failed");
  check((before.sa_flags & SA_SIGINFO) == 0 && before.sa_handler == SIG_DFL,
        "the handler before ours is not the default one");
  struct sigaction now {};
  check(sigaction(SIGSEGV, nullptr, &now) == 0 && (now.sa_flags & SA_SIGINFO) != 0 &&
            now.sa_sigaction == onSegv,
        "sigaction does not report our handler as the one installed");

  // Answered with our handler in place: CPUID never reaches it.
  for (const Case& c : kCases) checkCase(c);
  check(faults == 0, "an answered CPUID reached the program's handler");

  // A thread started now inherits the trap.
  Answer fromThread{};
  bool pinned = false;
  std::thread([&] {
    pinned = pinTo(1);
    fromThread = cpuid(0x80000002);
  }).join();
  check(pinned && fromThread.ebx == 0x7672614B,
        "a new thread on processor 2 got " + hex(fromThread));

  // A page fault is the program's.
  faults = 0;
  volatile int* volatile nowhere = nullptr;
  if (sigsetjmp(recovery, 1) == 0) *nowhere = 1;
  check(faults == 1 && lastCode == SEGV_MAPERR,
        "a write through a null pointer did not reach the program's handler");

  // So is the CPUID of a faulting leaf, at the instruction itself.
  faults = 0;
  if (sigsetjmp(recovery, 1) == 0) {
    std::uint32_t a = kFaultingLeaf, b, c = 0, d;
    asm volatile(".globl faultingCpuid\nfaultingCpuid: " EZR_CPUID
                 : "+a"(a), "=b"(b), "+c"(c), "=d"(d));
  }
  check(faults == 1 && lastCode == SI_KERNEL &&
            lastIp == reinterpret_cast<std::uintptr_t>(faultingCpuid),
        "the faulting leaf's CPUID did not reach the program's handler at the instruction");

  // And answering goes on afterwards.
  checkCase(kCases[0]);
}

// Whether this kernel can make CPUID trap: tried in a child, which keeps it.
int trapSupport() {
  const pid_t child = fork();
  if (child == 0) _exit(syscall(SYS_arch_prctl, ARCH_SET_CPUID, 0) == 0 ? 0 : errno);
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// Runs `program` with the trap in `way`; true when every check held.
bool runWay(const char* program, const char* way, char** argv) {
  std::printf("-- %s way: %s\n", way, program);
  const pid_t child = fork();
  if (child == 0) {
    setenv("EZR_CPUID_WAY", way, 1);
    execv(program, argv);
    std::printf("FAIL: execv %s: %s\n", program, std::strerror(errno));
    _exit(1);
  }
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child) {
    std::printf("FAIL: the %s way's run could not be started or waited for\n", way);
    return false;
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::printf("FAIL: the %s way's run ended with %s %d\n", way,
                WIFEXITED(status) ? "status" : "signal",
                WIFEXITED(status) ? WEXITSTATUS(status) : WTERMSIG(status));
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  if (std::getenv("EZR_CPUID_PROFILE") != nullptr) {
    runTrapped();
    std::printf("%s\n", failures == 0 ? "every check held" : "checks failed");
    return failures == 0 ? 0 : 1;
  }
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s TRAP_LIBRARY WORK_DIR REWRITTEN_TEST\n", argv[0]);
    return 2;
  }
  if (std::thread::hardware_concurrency() < 2) {
    std::printf("SKIP: the host has one processor, the profile needs two\n");
    return 77;
  }
  const std::string profile = std::string(argv[2]) + "/cpuid-trap-test.profile";
  std::ofstream(profile) << kProfile;
  setenv("EZR_CPUID_PROFILE", profile.c_str(), 1);
  setenv("LD_PRELOAD", argv[1], 1);

  bool ok = true, kernelRan = false;
  const char* forced = std::getenv("EZR_CPUID_WAY");
  const int support = trapSupport();
  if (forced != nullptr && std::strcmp(forced, "rewritten") == 0) {
    std::printf("the kernel's way left out: EZR_CPUID_WAY=rewritten\n");
  } else if (support == EINVAL || support == ENODEV) {
    std::printf("the kernel's way left out: this kernel cannot make CPUID trap (arch_prctl: %s)\n",
                std::strerror(support));
  } else if (support != 0) {
    std::printf("FAIL: probing arch_prctl gave %d\n", support);
    ok = false;
  } else {
    ok = runWay("/proc/self/exe", "kernel", argv) && ok;
    kernelRan = true;
    std::printf("CPUID way: kernel\n");
  }
  ok = runWay(argv[3], "rewritten", argv) && ok;
  // Beside the kernel's, this way is the cross-check, not the way of the runs.
  std::printf("CPUID way: rewritten%s\n", kernelRan ? " (also)" : "");
  return ok ? 0 : 1;
}
