// Waits for a message box with the given caption and prints its text and its
// buttons; with "close", closes it with its OK button, as a user pressing
// Enter would.
//
//   message_box_reader CAPTION TIMEOUT_MS [close]
//
// Exit status 0 when a box was found, 1 otherwise.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

BOOL CALLBACK printChild(HWND child, LPARAM) {
  char className[64] = {};
  char text[1024] = {};
  GetClassNameA(child, className, sizeof className);
  GetWindowTextA(child, text, sizeof text);
  if (text[0] == '\0') return TRUE;
  if (_stricmp(className, "Static") == 0) std::printf("text: %s\n", text);
  if (_stricmp(className, "Button") == 0) std::printf("button: %s\n", text);
  return TRUE;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 && !(argc == 4 && std::strcmp(argv[3], "close") == 0)) {
    std::fprintf(stderr, "usage: message_box_reader CAPTION TIMEOUT_MS [close]\n");
    return 2;
  }
  const char* caption = argv[1];
  const ULONGLONG limit = GetTickCount64() + std::strtoul(argv[2], nullptr, 10);
  HWND box = nullptr;
  while (box == nullptr && GetTickCount64() < limit) {
    // "#32770" is the class of dialog boxes, message boxes among them.
    box = FindWindowA("#32770", caption);
    if (box == nullptr) Sleep(100);
  }
  if (box == nullptr) {
    std::printf("no box\n");
    return 1;
  }
  EnumChildWindows(box, printChild, 0);
  std::fflush(stdout);
  if (argc == 4) PostMessageA(box, WM_COMMAND, IDOK, 0);
  return 0;
}
