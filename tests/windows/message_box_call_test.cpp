// What the backend asks of MessageBoxA, read at MessageBoxA itself: its
// entry is made to jump to a recorder for the call, however the backend
// reaches it. What Wine draws does not tell every style apart (it ignores
// MB_RIGHT, for one), so the arguments are held here.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "platform/platform.h"
#include "tests/windows/entry_patch.h"

namespace {

struct BoxCall {
  int calls = 0;
  HWND owner = reinterpret_cast<HWND>(1);
  std::string text;
  std::string caption;
  UINT style = 0xFFFFFFFF;
};
BoxCall seen;

int WINAPI recordBox(HWND owner, LPCSTR text, LPCSTR caption, UINT style) {
  ++seen.calls;
  seen.owner = owner;
  seen.text = text != nullptr ? text : "(null)";
  seen.caption = caption != nullptr ? caption : "(null)";
  seen.style = style;
  return IDOK;
}

TEST(MessageBoxCall, TheBackendAsksForItsStyleWithNoOwner) {
  for (const UINT style : {0u, 0x10u}) {
    SCOPED_TRACE(style);
    seen = BoxCall{};
    {
      const EntryPatch recorder("user32.dll", "MessageBoxA",
                                reinterpret_cast<const void*>(&recordBox));
      ASSERT_TRUE(recorder.installed());
      platform::messageBox("the text", "the caption", style);
    }
    EXPECT_EQ(seen.calls, 1);
    EXPECT_EQ(seen.owner, nullptr);
    EXPECT_EQ(seen.text, "the text");
    EXPECT_EQ(seen.caption, "the caption");
    EXPECT_EQ(seen.style, style);
  }
}

}  // namespace
