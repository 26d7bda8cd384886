// CPUID as the emulated processors answer it, and the fault guard: a fault
// (an emulated CPUID fault, or a real SIGSEGV, SIGBUS, SIGILL or SIGFPE) inside
// runGuarded on the same thread leaves the body for the guard.
#include <pthread.h>
#include <ucontext.h>

#include <csetjmp>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <mutex>

#include "machine_profile/signal_forward.h"
#include "platform/emulated/internal.h"

namespace {

struct Guard {
  sigjmp_buf resume;
  Guard* outer = nullptr;
};

// The innermost guard active on this thread.
thread_local Guard* innermost = nullptr;

constexpr int kFaultSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE};
constexpr std::size_t kSignalCount = std::size(kFaultSignals);

// The handlers are installed by the first guard and stay: a guard then costs
// no system call unless its body faults. A fault that no guard of its thread
// wants goes on to the action that was there before.
std::once_flag handlersInstalled;
struct sigaction previousActions[kSignalCount];

// Gives a fault that no guard of this thread wants to the handler that was
// there before (the sanitizer's, or the default action that ends the process).
void passOn(int signal, siginfo_t* info, void* context) {
  for (std::size_t i = 0; i < kSignalCount; ++i) {
    if (kFaultSignals[i] != signal) continue;
    if (machine_profile::forwardToAction(previousActions[i], signal, info, context)) return;
  }
  // The default action: end the process with this signal.
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  (void)sigaction(signal, &fallback, nullptr);
  (void)raise(signal);
}

void onFault(int signal, siginfo_t* info, void* context) {
  if (Guard* guard = innermost) {
    // The jump leaves the handler without the kernel's return, which would
    // put back the mask of the faulting code: put it back here (the guard's
    // jump point saves no mask, so that entering a guard costs nothing).
    (void)pthread_sigmask(SIG_SETMASK, &static_cast<ucontext_t*>(context)->uc_sigmask, nullptr);
    siglongjmp(guard->resume, 1);
  }
  passOn(signal, info, context);
}

void installHandlers() {
  struct sigaction action {};
  action.sa_sigaction = onFault;
  action.sa_flags = SA_SIGINFO;
  sigemptyset(&action.sa_mask);
  // What was there before is kept before ours can see a fault.
  for (std::size_t i = 0; i < kSignalCount; ++i)
    (void)sigaction(kFaultSignals[i], nullptr, &previousActions[i]);
  for (const int signal : kFaultSignals) (void)sigaction(signal, &action, nullptr);
}

[[noreturn]] void cpuidFault(std::uint32_t leaf, std::uint32_t processor, const char* why) {
  if (emulated::detail::guardActive()) emulated::detail::escapeToGuard();
  (void)std::fprintf(stderr, "unhandled processor fault: CPUID leaf 0x%08x on processor %u (%s)\n",
                     leaf, processor, why);
  (void)std::fflush(stderr);
  std::abort();
}

}  // namespace

namespace emulated::detail {

bool guardActive() { return innermost != nullptr; }

void escapeToGuard() { siglongjmp(innermost->resume, 1); }

}  // namespace emulated::detail

namespace platform {

bool cpuidAvailable() { return emulated::machine().cpuidPresent; }

CpuidOutput cpuid(std::uint32_t leaf) {
  const emulated::Machine& m = emulated::machine();
  const std::uint32_t processor = emulated::currentProcessor();
  if (!m.cpuidPresent) cpuidFault(leaf, processor, "no CPUID instruction");
  if (processor > m.processors.size()) return CpuidOutput{};
  const emulated::CpuidLeaves& answers = m.processors[processor - 1].cpuid;
  if (answers.faulting.count(leaf) != 0) cpuidFault(leaf, processor, "faulting leaf");
  auto it = answers.leaves.find(leaf);
  return it == answers.leaves.end() ? CpuidOutput{} : it->second;
}

bool runGuarded(void (*body)(void* context), void* context) {
  if (body == nullptr) return true;
  std::call_once(handlersInstalled, installHandlers);
  Guard guard;
  guard.outer = innermost;
  innermost = &guard;
  if (sigsetjmp(guard.resume, 0) == 0) {
    body(context);
    innermost = guard.outer;
    return true;
  }
  innermost = guard.outer;
  return false;
}

}  // namespace platform
