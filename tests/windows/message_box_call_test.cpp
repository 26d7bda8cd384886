// What the backend asks of MessageBoxA, read at MessageBoxA itself: its
// entry is made to jump to a recorder for the call, however the backend
// reaches it. What Wine draws does not tell every style apart (it ignores
// MB_RIGHT, for one), so the arguments are held here.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "platform/platform.h"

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

// MessageBoxA's first bytes replaced by a jump to recordBox while it lives.
class BoxRecorder {
 public:
  BoxRecorder() {
    HMODULE user32 = LoadLibraryA("user32.dll");
    entry_ = reinterpret_cast<std::uint8_t*>(GetProcAddress(user32, "MessageBoxA"));
    if (entry_ == nullptr) return;
    std::uint8_t jump[kJumpSize];
#if defined(_WIN64)
    // jmp [rip+0], then the absolute address.
    const std::uint8_t head[6] = {0xFF, 0x25, 0, 0, 0, 0};
    const auto target = reinterpret_cast<std::uint64_t>(&recordBox);
    std::memcpy(jump, head, sizeof head);
    std::memcpy(jump + sizeof head, &target, sizeof target);
#else
    // jmp rel32
    const auto relative = static_cast<std::int32_t>(reinterpret_cast<std::intptr_t>(&recordBox) -
                                                    reinterpret_cast<std::intptr_t>(entry_ + 5));
    jump[0] = 0xE9;
    std::memcpy(jump + 1, &relative, sizeof relative);
#endif
    std::memcpy(saved_, entry_, kJumpSize);
    installed_ = write(jump);
  }
  ~BoxRecorder() {
    if (installed_) write(saved_);
  }
  BoxRecorder(const BoxRecorder&) = delete;
  BoxRecorder& operator=(const BoxRecorder&) = delete;

  bool installed() const { return installed_; }

 private:
#if defined(_WIN64)
  static constexpr std::size_t kJumpSize = 14;
#else
  static constexpr std::size_t kJumpSize = 5;
#endif

  bool write(const std::uint8_t* bytes) {
    DWORD before = 0;
    if (!VirtualProtect(entry_, kJumpSize, PAGE_EXECUTE_READWRITE, &before)) return false;
    std::memcpy(entry_, bytes, kJumpSize);
    DWORD ignored = 0;
    VirtualProtect(entry_, kJumpSize, before, &ignored);
    FlushInstructionCache(GetCurrentProcess(), entry_, kJumpSize);
    return true;
  }

  std::uint8_t* entry_ = nullptr;
  std::uint8_t saved_[kJumpSize] = {};
  bool installed_ = false;
};

TEST(MessageBoxCall, TheBackendAsksForItsStyleWithNoOwner) {
  for (const UINT style : {0u, 0x10u}) {
    SCOPED_TRACE(style);
    seen = BoxCall{};
    {
      BoxRecorder recorder;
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
