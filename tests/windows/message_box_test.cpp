// The message box as the Windows backend shows it: the window library is loaded by
// the first box, not with the program, and the box's own result comes back.
#include <gtest/gtest.h>
#include <windows.h>

#include "platform/platform.h"

namespace {

using MessageBoxFn = int(WINAPI*)(HWND, LPCSTR, LPCSTR, UINT);

// The tests' sessions have no display, so a box returns at once.
TEST(WindowLibrary, TheFirstBoxLoadsTheWindowLibraryAndGivesTheBoxsResult) {
  // Nothing this program links imports the window library.
  ASSERT_EQ(GetModuleHandleA("user32.dll"), nullptr) << "loaded before any box";

  const std::int32_t result = platform::messageBox("text", "caption", 0);

  HMODULE windows = GetModuleHandleA("user32.dll");
  ASSERT_NE(windows, nullptr) << "a box without the window library";
  auto direct = reinterpret_cast<MessageBoxFn>(
      reinterpret_cast<void*>(GetProcAddress(windows, "MessageBoxA")));
  ASSERT_NE(direct, nullptr);
  EXPECT_EQ(result, direct(nullptr, "text", "caption", 0));
  EXPECT_EQ(platform::messageBox("text", "caption", 0), result) << "the second box";
}

}  // namespace
