// The CPUID trap of the Wine runs, tested natively: a host program (built
// with the host's compiler, not for Windows) that runs itself again with the
// trap preloaded and a small profile, then checks the answers CPUID gives on
// each processor and that other faults still reach its own SIGSEGV handler,
// as Wine's would.
//
//   cpuid_trap_test TRAP_LIBRARY WORK_DIR
//
// Exit status 0 when every check holds, 1 otherwise, 77 (skipped) where the
// kernel cannot make CPUID trap.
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
  asm volatile("cpuid" : "=a"(a.eax), "=b"(a.ebx), "=c"(a.ecx), "=d"(a.edx) : "a"(leaf), "c"(0));
  return a;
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
  check(got.eax == c.want.eax && got.ebx == c.want.ebx && got.ecx == c.want.ecx &&
            got.edx == c.want.edx,
        std::string(c.what) + ": got " + hex(got) + ", expected " + hex(c.want));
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
  check(syscall(SYS_arch_prctl, ARCH_GET_CPUID, 0) == 0, "CPUID does not trap in this process");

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
    asm volatile(".globl faultingCpuid\nfaultingCpuid: cpuid" : "+a"(a), "=b"(b), "+c"(c), "=d"(d));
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

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  if (std::getenv("EZR_CPUID_PROFILE") != nullptr) {
    runTrapped();
    std::printf("%s\n", failures == 0 ? "every check held" : "checks failed");
    return failures == 0 ? 0 : 1;
  }
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s TRAP_LIBRARY WORK_DIR\n", argv[0]);
    return 2;
  }
  const int support = trapSupport();
  if (support == EINVAL || support == ENODEV) {
    std::printf("SKIP: this kernel cannot make CPUID trap (arch_prctl: %s)\n",
                std::strerror(support));
    return 77;
  }
  if (support != 0) {
    std::printf("FAIL: probing arch_prctl gave %d\n", support);
    return 1;
  }
  if (std::thread::hardware_concurrency() < 2) {
    std::printf("SKIP: the host has one processor, the profile needs two\n");
    return 77;
  }
  const std::string profile = std::string(argv[2]) + "/cpuid-trap-test.profile";
  std::ofstream(profile) << kProfile;
  setenv("EZR_CPUID_PROFILE", profile.c_str(), 1);
  setenv("LD_PRELOAD", argv[1], 1);
  execv("/proc/self/exe", argv);
  std::printf("FAIL: execv: %s\n", std::strerror(errno));
  return 1;
}
