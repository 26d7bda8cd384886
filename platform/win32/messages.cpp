// System message texts and message boxes.
#include "platform/win32/win32.h"

namespace platform {

std::uint32_t systemMessageText(std::uint32_t code, std::uint32_t languageId, char** text) {
  char* buffer = nullptr;
  // With ALLOCATE_BUFFER the system treats the buffer argument as the address of a pointer to fill
  // in, hence the cast; size 0 sets no minimum allocation.
  const DWORD length =
      FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM, nullptr, code,
                     languageId, reinterpret_cast<LPSTR>(&buffer), 0, nullptr);
  if (length == 0) {
    if (buffer != nullptr) LocalFree(buffer);
    *text = nullptr;
    return 0;
  }
  *text = buffer;
  return length;
}

void freeSystemMessage(char* text) {
  // The text came from the system's local heap, so freeMemory would be the wrong release.
  if (text != nullptr) LocalFree(text);
}

// The window library is loaded here, on the first box, rather than with the program:
// only a refused start shows a box, and loading it costs a good part of every start.
// It stays loaded until the process ends.
std::int32_t messageBox(const char* text, const char* caption, std::uint32_t style) {
  using MessageBoxFn = int(WINAPI*)(HWND, LPCSTR, LPCSTR, UINT);
  HMODULE windows = LoadLibraryA("user32.dll");
  auto show = windows == nullptr ? nullptr
                                 : reinterpret_cast<MessageBoxFn>(reinterpret_cast<void*>(
                                       GetProcAddress(windows, "MessageBoxA")));
  return show == nullptr ? 0 : show(nullptr, text, caption, style);
}

}  // namespace platform
