// The C runtime's standard output and input, and process exit.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "platform/platform.h"

namespace platform {

// NOLINTNEXTLINE(cert-dcl50-cpp): it stands for printf and keeps its shape.
int printOut(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int written = std::vprintf(format, args);
  va_end(args);
  return written;
}

int readInChar() {
  // Redirected, standard output is buffered until exit: what was written
  // before the wait (a prompt) must reach the reader before it.
  static_cast<void>(std::fflush(stdout));  // nothing to do if it fails: the read goes on
  const int c = std::getchar();
  return c == EOF ? -1 : c;
}

void exitProcess(int status) {
  std::exit(status);  // NOLINT(concurrency-mt-unsafe): ending the process is this call's purpose
}

}  // namespace platform
