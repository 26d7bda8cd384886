// Fault guards without compiler support for structured exception handling.
//
// One vectored exception handler, installed on first use, sees every
// exception of the process before any frame-based handler. When the faulting
// thread has an active guard (a thread-local slot), the handler rewrites the
// thread's context so that it resumes in `land`, which jumps back to the
// guard's setjmp point; runGuarded then returns false. Exceptions of threads
// without a guard are passed on untouched.
//
// Guards are per thread. They nest: the innermost one catches, and each puts
// the outer one back when it ends. A body must not leave its guard other than
// by returning or faulting.
#include "platform/win32/win32.h"

namespace platform {

namespace {

struct Guard {
  void* resume[5];  // __builtin_setjmp's buffer
  Guard* outer;
};

// Read from inside the exception handler, so the system's own thread-local
// slots rather than the compiler's (which may allocate on first touch).
DWORD guardSlot = TLS_OUT_OF_INDEXES;

// TlsGetValue clears the thread's last error; the faulting code keeps its own.
Guard* innermost() {
  const DWORD lastError = GetLastError();
  Guard* guard = static_cast<Guard*>(TlsGetValue(guardSlot));
  SetLastError(lastError);
  return guard;
}

// Entered in place of the faulting instruction, with the guard as argument in
// a register: nothing is written to the stack on the way in.
#if defined(__i386__)
#define EZR_LANDING_CONVENTION __attribute__((fastcall))
#else
#define EZR_LANDING_CONVENTION
#endif
[[noreturn]] __attribute__((noinline, used)) void EZR_LANDING_CONVENTION land(Guard* guard) {
  __builtin_longjmp(guard->resume, 1);
}

// Success and informational codes (debug output, thread names) are messages,
// not faults: they stay with their own handlers.
bool isFault(DWORD code) { return (code & 0x80000000u) != 0; }

LONG CALLBACK onException(EXCEPTION_POINTERS* info) {
  Guard* guard = innermost();
  if (guard == nullptr || !isFault(info->ExceptionRecord->ExceptionCode)) {
    return EXCEPTION_CONTINUE_SEARCH;
  }
  CONTEXT* context = info->ContextRecord;
  // A fresh frame just below the abandoned body's stack, aligned as at a call.
  // The handler is running below it now, but is gone when the thread resumes.
#if defined(__x86_64__)
  context->Rsp = ((context->Rsp - 64) & ~static_cast<DWORD64>(15)) - 8;
  context->Rip = reinterpret_cast<DWORD64>(&land);
  context->Rcx = reinterpret_cast<DWORD64>(guard);
#else
  context->Esp = ((context->Esp - 64) & ~static_cast<DWORD>(15)) - 4;
  context->Eip = reinterpret_cast<DWORD>(&land);
  context->Ecx = reinterpret_cast<DWORD>(guard);
#endif
  return EXCEPTION_CONTINUE_EXECUTION;
}

bool installHandler() {
  guardSlot = TlsAlloc();
  if (guardSlot == TLS_OUT_OF_INDEXES) return false;
  return AddVectoredExceptionHandler(1, onException) != nullptr;
}

__attribute__((noinline)) bool runInside(Guard* guard, void (*body)(void*), void* context) {
  if (__builtin_setjmp(guard->resume) != 0) {
    // Back from `land`: take nothing from registers, the guard is still the
    // innermost one.
    TlsSetValue(guardSlot, innermost()->outer);
    return false;
  }
  TlsSetValue(guardSlot, guard);
  body(context);
  TlsSetValue(guardSlot, guard->outer);
  return true;
}

}  // namespace

bool runGuarded(void (*body)(void* context), void* context) {
  if (body == nullptr) return true;
  static const bool installed = installHandler();
  if (!installed) {
    // No guard can be set up; run unguarded rather than not at all.
    body(context);
    return true;
  }
  Guard guard{};
  guard.outer = innermost();
  return runInside(&guard, body, context);
}

}  // namespace platform
