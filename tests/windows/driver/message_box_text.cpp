// Finds a top-level window by its caption (or, as "class:NAME", by its
// window class) and writes what it shows, for tests of message boxes under
// Wine:
//   message_box_text CAPTION OUTFILE [SECONDS]
// OUTFILE gets "caption: ...", then "static: ..." and "button: ..." for each
// child control with text, each visible one again as "visible static: ..."
// or "visible button: ...", and "icon: shown" or "icon: none". Which icon it
// is cannot be told: the icon is a handle of the box's process, and Wine
// refuses it in any other (GetIconInfo: error 1402). Exit status 0 when the
// window was found, 4 when it or one of its controls did not answer within a
// few seconds (a hung window would block a plain read for as long as it
// hangs).
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

constexpr UINT kAnswerMs = 5000;

// Asks the window itself (its text lives in the other process), within a limit.
bool ask(HWND window, UINT message, WPARAM wParam, LPARAM lParam, DWORD_PTR* answer) {
  return SendMessageTimeoutA(window, message, wParam, lParam, SMTO_ABORTIFHUNG | SMTO_BLOCK,
                             kAnswerMs, answer) != 0;
}

bool readText(HWND window, char* text, int size) {
  DWORD_PTR copied = 0;
  return ask(window, WM_GETTEXT, static_cast<WPARAM>(size), reinterpret_cast<LPARAM>(text),
             &copied);
}

struct Listing {
  std::FILE* out;
  bool answered;
  HICON icon = nullptr;  // of the first visible icon control
};

BOOL CALLBACK writeChild(HWND child, LPARAM context) {
  auto* listing = reinterpret_cast<Listing*>(context);
  char className[64] = {};
  char text[1024] = {};
  GetClassNameA(child, className, sizeof className);
  const bool visible = IsWindowVisible(child) != FALSE;
  const bool isStatic = lstrcmpiA(className, "Static") == 0;
  if (isStatic && visible && listing->icon == nullptr &&
      (GetWindowLongA(child, GWL_STYLE) & SS_TYPEMASK) == SS_ICON) {
    DWORD_PTR icon = 0;
    if (!ask(child, STM_GETICON, 0, 0, &icon)) {
      listing->answered = false;
      return FALSE;
    }
    listing->icon = reinterpret_cast<HICON>(icon);
  }
  if (!readText(child, text, sizeof text)) {
    listing->answered = false;
    return FALSE;
  }
  if (text[0] == '\0') return TRUE;
  const std::string kind = isStatic                              ? "static"
                           : lstrcmpiA(className, "Button") == 0 ? "button"
                                                                 : className;
  std::fprintf(listing->out, "%s: %s\n", kind.c_str(), text);
  if (visible) std::fprintf(listing->out, "visible %s: %s\n", kind.c_str(), text);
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
  Listing listing{out, readText(window, caption, sizeof caption)};
  if (listing.answered) {
    std::fprintf(out, "caption: %s\n", caption);
    EnumChildWindows(window, writeChild, reinterpret_cast<LPARAM>(&listing));
  }
  if (listing.answered) std::fprintf(out, "icon: %s\n", listing.icon != nullptr ? "shown" : "none");
  std::fclose(out);
  if (!listing.answered) {
    std::printf("the window \"%s\" did not answer within %u ms\n", argv[1], kAnswerMs);
    return 4;
  }
  return 0;
}
