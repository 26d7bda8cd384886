// Finds a top-level window by its caption and writes what it shows, for
// tests of message boxes under Wine:
//   message_box_text CAPTION OUTFILE [SECONDS]
// OUTFILE gets "caption: ...", then "static: ..." and "button: ..." for each
// child control with text. Exit status 0 when the window was found, 4 when
// it or one of its controls did not answer within a few seconds (a hung
// window would block a plain read for as long as it hangs).
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

constexpr UINT kAnswerMs = 5000;

// The text of a window of another process, asked of the window itself.
bool readText(HWND window, char* text, int size) {
  DWORD_PTR copied = 0;
  return SendMessageTimeoutA(window, WM_GETTEXT, static_cast<WPARAM>(size),
                             reinterpret_cast<LPARAM>(text), SMTO_ABORTIFHUNG | SMTO_BLOCK,
                             kAnswerMs, &copied) != 0;
}

struct Listing {
  std::FILE* out;
  bool answered;
};

BOOL CALLBACK writeChild(HWND child, LPARAM context) {
  auto* listing = reinterpret_cast<Listing*>(context);
  char className[64] = {};
  char text[1024] = {};
  GetClassNameA(child, className, sizeof className);
  if (!readText(child, text, sizeof text)) {
    listing->answered = false;
    return FALSE;
  }
  if (text[0] == '\0') return TRUE;
  const std::string kind = lstrcmpiA(className, "Static") == 0   ? "static"
                           : lstrcmpiA(className, "Button") == 0 ? "button"
                                                                 : className;
  std::fprintf(listing->out, "%s: %s\n", kind.c_str(), text);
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
  Listing listing{out, readText(window, caption, sizeof caption)};
  if (listing.answered) {
    std::fprintf(out, "caption: %s\n", caption);
    EnumChildWindows(window, writeChild, reinterpret_cast<LPARAM>(&listing));
  }
  std::fclose(out);
  if (!listing.answered) {
    std::printf("the window \"%s\" did not answer within %u ms\n", argv[1], kAnswerMs);
    return 4;
  }
  return 0;
}
