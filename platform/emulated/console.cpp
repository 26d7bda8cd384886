// Standard output (captured), scripted standard input, exit, message boxes.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/emulated/internal.h"

namespace platform {

// NOLINTNEXTLINE(cert-dcl50-cpp): it stands for printf and keeps its shape.
int printOut(const char* format, ...) {
  // The arguments are walked twice: once to measure, once to format.
  va_list args;
  va_start(args, format);
  const int length = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  if (length < 0) {
    return length;
  }
  std::vector<char> text(static_cast<std::size_t>(length) + 1);
  va_start(args, format);
  (void)std::vsnprintf(text.data(), text.size(), format, args);
  va_end(args);

  emulated::Machine& m = emulated::machine();
  std::lock_guard lock(m.impl().logMutex);
  m.capturedOut.append(text.data(), static_cast<std::size_t>(length));
  emulated::detail::appendRecord(
      m.console,
      emulated::ConsoleEvent{emulated::ConsoleEvent::Kind::output,
                             std::string(text.data(), static_cast<std::size_t>(length))});
  if (m.echoOut) {
    // An echo that fails loses nothing: the text is captured above.
    (void)std::fwrite(text.data(), 1, static_cast<std::size_t>(length), stdout);
    (void)std::fflush(stdout);
  }
  return length;
}

int readInChar() {
  emulated::Machine& m = emulated::machine();
  std::lock_guard lock(m.impl().logMutex);
  const int c = m.scriptedIn.empty() ? -1 : static_cast<unsigned char>(m.scriptedIn.front());
  if (c != -1) m.scriptedIn.erase(0, 1);
  emulated::detail::appendRecord(m.console,
                                 emulated::ConsoleEvent{emulated::ConsoleEvent::Kind::read, {}, c});
  return c;
}

void exitProcess(int status) {
  if (const auto& onExit = emulated::machine().onExit) onExit(status);
  (void)std::fflush(stdout);
  (void)std::fflush(stderr);
  emulated::detail::leaveRunAsExited(status);
  std::exit(status);  // NOLINT(concurrency-mt-unsafe): ending the process is this call's purpose
}

std::int32_t messageBox(const char* text, const char* caption, std::uint32_t style) {
  emulated::Machine& m = emulated::machine();
  emulated::MessageBoxRecord record{text ? text : "", caption ? caption : "", style};
  for (std::size_t kind = 0; kind < emulated::kHandleKindCount; ++kind)
    record.openWhileShown[kind] = m.openHandles(static_cast<emulated::HandleKind>(kind));
  {
    std::lock_guard lock(m.impl().logMutex);
    emulated::detail::appendRecord(m.messageBoxes, record);
  }
  if (m.onMessageBox) m.onMessageBox(record);
  return 1;  // closed with its OK button
}

}  // namespace platform
