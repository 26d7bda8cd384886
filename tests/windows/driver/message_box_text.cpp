// Finds a top-level window by its caption and writes what it shows, for
// tests of message boxes under Wine:
//   message_box_text CAPTION OUTFILE [SECONDS]
// OUTFILE gets "caption: ...", then "static: ..." and "button: ..." for each
// child control with text. Exit status 0 when the window was found.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

BOOL CALLBACK writeChild(HWND child, LPARAM context) {
  auto* out = reinterpret_cast<std::FILE*>(context);
  char className[64] = {};
  char text[1024] = {};
  GetClassNameA(child, className, sizeof className);
  // Ask the control itself: the text lives in the other process.
  SendMessageA(child, WM_GETTEXT, sizeof text, reinterpret_cast<LPARAM>(text));
  if (text[0] == '\0') return TRUE;
  const std::string kind = lstrcmpiA(className, "Static") == 0   ? "static"
                           : lstrcmpiA(className, "Button") == 0 ? "button"
                                                                 : className;
  std::fprintf(out, "%s: %s\n", kind.c_str(), text);
  return TRUE;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::printf("usage: message_box_text CAPTION OUTFILE [SECONDS]\n");
    return 2;
  }
  const int tenths = (argc > 3 ? std::atoi(argv[3]) : 20) * 10;
  HWND window = nullptr;
  for (int i = 0; i < tenths && window == nullptr; ++i) {
    window = FindWindowA(nullptr, argv[1]);
    if (window == nullptr) Sleep(100);
  }
  if (window == nullptr) {
    std::printf("no window \"%s\"\n", argv[1]);
    return 1;
  }
  std::FILE* out = std::fopen(argv[2], "w");
  if (out == nullptr) return 1;
  char caption[256] = {};
  GetWindowTextA(window, caption, sizeof caption);
  std::fprintf(out, "caption: %s\n", caption);
  EnumChildWindows(window, writeChild, reinterpret_cast<LPARAM>(out));
  std::fclose(out);
  return 0;
}
