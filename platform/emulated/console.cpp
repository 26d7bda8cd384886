// Standard output (captured), scripted standard input, exit, message boxes.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/emulated/internal.h"

namespace platform {

int printOut(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list again;
  va_copy(again, args);
  const int length = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  if (length < 0) {
    va_end(again);
    return length;
  }
  std::vector<char> text(static_cast<std::size_t>(length) + 1);
  std::vsnprintf(text.data(), text.size(), format, again);
  va_end(again);

  emu::Machine& m = emu::machine();
  std::lock_guard lock(m.impl().logMutex);
  m.capturedOut.append(text.data(), static_cast<std::size_t>(length));
  if (m.echoOut) {
    std::fwrite(text.data(), 1, static_cast<std::size_t>(length), stdout);
    std::fflush(stdout);
  }
  return length;
}

int readInChar() {
  emu::Machine& m = emu::machine();
  std::lock_guard lock(m.impl().logMutex);
  if (m.scriptedIn.empty()) return -1;
  const auto c = static_cast<unsigned char>(m.scriptedIn.front());
  m.scriptedIn.erase(0, 1);
  return c;
}

void exitProcess(int status) {
  if (const auto& onExit = emu::machine().onExit) onExit(status);
  std::fflush(stdout);
  std::fflush(stderr);
  std::exit(status);
}

void messageBox(const char* text, const char* caption, std::uint32_t style) {
  emu::Machine& m = emu::machine();
  emu::MessageBoxRecord record{text ? text : "", caption ? caption : "", style};
  {
    std::lock_guard lock(m.impl().logMutex);
    emu::detail::appendRecord(m.messageBoxes, record);
  }
  if (m.onMessageBox) m.onMessageBox(record);
}

}  // namespace platform
