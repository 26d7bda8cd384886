// Finds a top-level window by its caption (or, as "class:NAME", by its
// window class) and writes what it shows, for tests of message boxes under
// Wine:
//   message_box_text CAPTION OUTFILE [SECONDS]
// OUTFILE gets "caption: ...", then "static: ..." and "button: ..." for each
// child control with text, each visible one again as "visible static: ..."
// or "visible button: ..." (Wine's message box has hidden buttons of every
// kind), and "icon: shown" or "icon: none". Which icon it is cannot be told:
// the icon is a handle of the box's process, and Wine refuses it in any
// other (GetIconInfo: error 1402). Exit status 0 when the window was found.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

struct Seen {
  std::FILE* out;
  HICON icon = nullptr;  // of the first visible icon control
};

BOOL CALLBACK writeChild(HWND child, LPARAM context) {
  auto* seen = reinterpret_cast<Seen*>(context);
  std::FILE* out = seen->out;
  char className[64] = {};
  char text[1024] = {};
  GetClassNameA(child, className, sizeof className);
  const bool visible = IsWindowVisible(child) != FALSE;
  const bool isStatic = lstrcmpiA(className, "Static") == 0;
  if (isStatic && visible && seen->icon == nullptr &&
      (GetWindowLongA(child, GWL_STYLE) & SS_TYPEMASK) == SS_ICON) {
    seen->icon = reinterpret_cast<HICON>(SendMessageA(child, STM_GETICON, 0, 0));
  }
  // Ask the control itself: the text lives in the other process.
  SendMessageA(child, WM_GETTEXT, sizeof text, reinterpret_cast<LPARAM>(text));
  if (text[0] == '\0') return TRUE;
  const std::string kind = lstrcmpiA(className, "Static") == 0   ? "static"
                           : lstrcmpiA(className, "Button") == 0 ? "button"
                                                                 : className;
  std::fprintf(out, "%s: %s\n", kind.c_str(), text);
  if (visible) std::fprintf(out, "visible %s: %s\n", kind.c_str(), text);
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
    const std::string name = argv[1];
    window = name.rfind("class:", 0) == 0 ? FindWindowA(name.c_str() + 6, nullptr)
                                          : FindWindowA(nullptr, argv[1]);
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
  Seen seen{out};
  EnumChildWindows(window, writeChild, reinterpret_cast<LPARAM>(&seen));
  std::fprintf(out, "icon: %s\n", seen.icon != nullptr ? "shown" : "none");
  std::fclose(out);
  return 0;
}
