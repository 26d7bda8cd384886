/*
 * Loads a real shared library through the platform calls and checks that good loads and frees are
 * counted as module handles, while failed loads and frees of unknown handles are not counted.
 */
#include "platform/platform.h"
#include "tests/emulated/fixture.h"

namespace {

using ModulesTest = EmulatedTest;

TEST_F(ModulesTest, LoadsFindsAndFreesARealModule) {
  platform::Handle module = platform::loadModule(EZR_EMULATED_TEST_MODULE);
  ASSERT_NE(module, 0u);
  EXPECT_EQ(m.kindOf(module), emulated::HandleKind::module);
  // The cast has to match the signature of the function in the test module, as nothing checks it
  // at run time.
  auto entry =
      reinterpret_cast<int (*)(int)>(platform::findModuleEntry(module, "emulatedTestEntry"));
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry(1), 43);
  EXPECT_EQ(platform::findModuleEntry(module, "GetInterface"), nullptr);
  platform::freeModule(module);
  EXPECT_EQ(m.opened(emulated::HandleKind::module), 1u);
  EXPECT_EQ(m.closed(emulated::HandleKind::module), 1u);
  // The lookup goes by handle, so it fails once the module is freed. The entry pointer is stale
  // from then on too.
  EXPECT_EQ(platform::findModuleEntry(module, "emulatedTestEntry"), nullptr);
}

TEST_F(ModulesTest, MissingOrBadFilesDoNotLoad) {
  EXPECT_EQ(platform::loadModule("/nonexistent/module.so"), 0u);
  // A file that exists but is not a library.
  EXPECT_EQ(platform::loadModule(EZR_EMULATED_TEST_DIR "/CMakeLists.txt"), 0u);
  EXPECT_EQ(platform::loadModule(""), 0u);
  EXPECT_EQ(platform::loadModule(nullptr), 0u);
  EXPECT_EQ(m.opened(emulated::HandleKind::module), 0u);
}

TEST_F(ModulesTest, FreeingAnUnknownModuleDoesNothing) {
  platform::freeModule(0);
  platform::freeModule(0x4444);
  EXPECT_EQ(m.closed(emulated::HandleKind::module), 0u);
}

}  // namespace
