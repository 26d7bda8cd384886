// Run-time module loading and system message texts.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <string>

#include "platform/platform.h"

namespace {

TEST(Modules, FindsAnEntryOfASystemModule) {
  const platform::Handle module = platform::loadModule("kernel32.dll");
  ASSERT_NE(module, platform::kNoHandle);
  void* entry = platform::findModuleEntry(module, "GetTickCount64");
  ASSERT_NE(entry, nullptr);
  using TickFn = ULONGLONG(WINAPI*)();
  const ULONGLONG ticks = reinterpret_cast<TickFn>(entry)();
  EXPECT_GT(ticks, 0u);
  EXPECT_LE(ticks, GetTickCount64());
  EXPECT_EQ(platform::findModuleEntry(module, "NoSuchEntryAnywhere"), nullptr);
  platform::freeModule(module);
}

TEST(Modules, LoadsAndReallyFreesAModule) {
  // Any system module the process has not loaded yet.
  const char* name = nullptr;
  for (const char* candidate : {"version.dll", "imagehlp.dll", "msacm32.dll", "cabinet.dll"}) {
    if (GetModuleHandleA(candidate) == nullptr) {
      name = candidate;
      break;
    }
  }
  if (name == nullptr) GTEST_SKIP() << "every candidate module is loaded already";
  const platform::Handle module = platform::loadModule(name);
  ASSERT_NE(module, platform::kNoHandle);
  EXPECT_EQ(reinterpret_cast<HMODULE>(module), GetModuleHandleA(name));
  platform::freeModule(module);
  EXPECT_EQ(GetModuleHandleA(name), nullptr);
}

TEST(Modules, AMissingModuleGivesNoHandle) {
  EXPECT_EQ(platform::loadModule("Z:\\no\\such\\module.dll"), platform::kNoHandle);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
}

TEST(SystemMessages, TextOfAKnownCode) {
  char* text = nullptr;
  const std::uint32_t length = platform::systemMessageText(1722, 0x400, &text);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(length, std::strlen(text));
  // This system's own wording of "the RPC server is unavailable".
  EXPECT_NE(std::string(text).find("RPC server"), std::string::npos) << text;
  platform::freeSystemMessage(text);
}

TEST(SystemMessages, NoTextForAnUnknownCode) {
  char* text = reinterpret_cast<char*>(1);
  EXPECT_EQ(platform::systemMessageText(0x2FFFFFFF, 0x400, &text), 0u);
  EXPECT_EQ(text, nullptr);
  platform::freeSystemMessage(nullptr);
}

}  // namespace
