// The refusal's box as the backend shows it looks like a box shown with
// style 0: the same window style and extended style, and the same children
// (icon control, OK button, text) with the same styles. Needs a display
// (message_box_style.sh gives it one): without one no box shows at all.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"

namespace {

constexpr const char* kText =
    "EZR LCD Keyboard Applet requires an EZR Tarvo family processor or better.";
constexpr int kFindTenths = 300;  // a slow first box: Wine starts its desktop

struct Look {
  LONG style = 0;
  LONG exStyle = 0;
  std::vector<std::string> children;  // class, id, style, extended style, visible
  bool operator==(const Look&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Look& look) {
  char head[64];
  std::snprintf(head, sizeof head, "style %08lx ex %08lx", static_cast<unsigned long>(look.style),
                static_cast<unsigned long>(look.exStyle));
  out << head;
  for (const std::string& child : look.children) out << "\n  " << child;
  return out;
}

BOOL CALLBACK noteChild(HWND child, LPARAM context) {
  char className[64] = {};
  GetClassNameA(child, className, sizeof className);
  // Where it sits in the box: the same text in the same place.
  RECT rect{};
  GetWindowRect(child, &rect);
  MapWindowPoints(nullptr, GetParent(child), reinterpret_cast<POINT*>(&rect), 2);
  char text[160] = {};
  GetWindowTextA(child, text, sizeof text);
  const LONG style = GetWindowLongA(child, GWL_STYLE);
  const bool icon = lstrcmpiA(className, "Static") == 0 && (style & SS_TYPEMASK) == SS_ICON &&
                    SendMessageA(child, STM_GETICON, 0, 0) != 0;
  char line[384];
  std::snprintf(line, sizeof line, "%s id %04x style %08lx ex %08lx %s at %ld,%ld %ldx%ld%s \"%s\"",
                className, static_cast<unsigned>(GetDlgCtrlID(child)),
                static_cast<unsigned long>(style),
                static_cast<unsigned long>(GetWindowLongA(child, GWL_EXSTYLE)),
                IsWindowVisible(child) ? "visible" : "hidden", rect.left, rect.top,
                rect.right - rect.left, rect.bottom - rect.top, icon ? " with an icon" : "", text);
  reinterpret_cast<Look*>(context)->children.push_back(line);
  return TRUE;
}

// Shows a box through `show` on a thread of its own, reads it while it shows
// and closes it with its OK. False when no box showed.
template <typename Show>
bool lookOf(const char* caption, Show show, Look* look) {
  std::thread box(show);
  HWND window = nullptr;
  // A box is made hidden and shown once it is laid out: it is read once it shows.
  for (int i = 0; i < kFindTenths && window == nullptr; ++i) {
    window = FindWindowA("#32770", caption);
    if (window != nullptr && !IsWindowVisible(window)) window = nullptr;
    if (window == nullptr) Sleep(100);
  }
  if (window != nullptr) {
    look->style = GetWindowLongA(window, GWL_STYLE);
    look->exStyle = GetWindowLongA(window, GWL_EXSTYLE);
    EnumChildWindows(window, noteChild, reinterpret_cast<LPARAM>(look));
    PostMessageA(window, WM_COMMAND, IDOK, 0);
  }
  box.join();
  return window != nullptr;
}

TEST(MessageBoxStyle, TheBackendsBoxLooksLikeAStyle0Box) {
  Look plain;
  ASSERT_TRUE(lookOf(
      "EzrStyle0Box", [] { MessageBoxA(nullptr, kText, "EzrStyle0Box", 0); }, &plain))
      << "no box showed: is there a display?";
  Look backend;
  ASSERT_TRUE(lookOf(
      "EzrBackendBox", [] { platform::messageBox(kText, "EzrBackendBox", 0); }, &backend));
  EXPECT_EQ(backend, plain);
  // What a style-0 box has: an icon control with no icon, OK, and the text.
  EXPECT_EQ(plain.children.size(), 3u) << plain;
}

}  // namespace
