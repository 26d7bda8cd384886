// Run-time module loading.
#include "tests/contract/backend.h"

namespace {

using ModulesContract = ContractTest;

TEST_F(ModulesContract, LoadsFindsCallsAndReallyFreesAModule) {
  const std::string path = contract::testModulePath();
  // Were the module loaded already, the last check could not tell whether freeModule really
  // unloaded it.
  ASSERT_FALSE(contract::moduleIsLoaded());
  const platform::Handle module = platform::loadModule(path.c_str());
  ASSERT_NE(module, platform::kNoHandle);
  EXPECT_TRUE(contract::moduleIsLoaded());
  using Entry = unsigned (*)();
  // The cast must match the exported function's signature: no arguments, unsigned result.
  const auto entry = reinterpret_cast<Entry>(platform::findModuleEntry(module, "EzrContractEntry"));
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry(), 0x5EEDu);
  EXPECT_EQ(platform::findModuleEntry(module, "GetInterface"), nullptr);
  EXPECT_EQ(platform::findModuleEntry(module, "ezrcontractentry"), nullptr)
      << "entry names are matched exactly";
  // One load is matched by one free, which must be enough to unload it; entry must not be called
  // after this.
  platform::freeModule(module);
  EXPECT_FALSE(contract::moduleIsLoaded());
}

TEST_F(ModulesContract, AMissingFileGivesNoHandle) {
  EXPECT_EQ(platform::loadModule("/no/such/folder/module.dll"), platform::kNoHandle);
  EXPECT_EQ(platform::loadModule(""), platform::kNoHandle);
}

}  // namespace
