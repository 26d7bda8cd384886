// Run-time module loading of the system's own modules; the shared cases
// (tests/contract) load a module of the suite's own and read message texts.
#include <gtest/gtest.h>
#include <windows.h>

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

}  // namespace
