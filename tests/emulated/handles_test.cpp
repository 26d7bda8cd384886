/*
 * Checks the emulated machine's handle bookkeeping from two sides: handles are opened and given
 * back through the platform calls, and the machine `m` is then asked for its counts by kind and
 * its list of releases. A handle has a kind, and it can be given back just through the call that
 * belongs to that kind. Counts build up on the shared machine within a test, so the expected
 * numbers depend on what was opened before them and on whether a reset came between.
 */
#include "platform/platform.h"
#include "tests/emulated/fixture.h"

namespace {

using HandlesTest = EmulatedTest;

TEST_F(HandlesTest, CountsByKind) {
  platform::Handle event = platform::createManualResetEvent();
  platform::Handle set = platform::setupDiGetClassDevs(kToolsInterfaceClass, 0x12);
  EXPECT_EQ(m.opened(emulated::HandleKind::event), 1u);
  EXPECT_EQ(m.opened(emulated::HandleKind::deviceSet), 1u);
  EXPECT_EQ(m.openHandles(), 2u);
  EXPECT_TRUE(platform::closeHandle(event));
  EXPECT_EQ(m.closed(emulated::HandleKind::event), 1u);
  EXPECT_EQ(m.openHandles(), 1u);
  platform::setupDiDestroyDeviceInfoList(set);
  // The set went through its own release call, yet it leaves the same total: 2 open, 1 after the
  // event, 0 now.
  EXPECT_EQ(m.openHandles(), 0u);
}

TEST_F(HandlesTest, CloseHandleRefusesUnknownClosedAndForeignHandles) {
  EXPECT_FALSE(platform::closeHandle(0));
  EXPECT_FALSE(platform::closeHandle(0xABCDEF));
  platform::Handle event = platform::createManualResetEvent();
  EXPECT_TRUE(platform::closeHandle(event));
  EXPECT_FALSE(platform::closeHandle(event));
  // Sets, keys and modules have their own release calls.
  platform::Handle set = platform::setupDiGetClassDevs(kToolsInterfaceClass, 0x12);
  EXPECT_FALSE(platform::closeHandle(set));
  m.setRegistryString("SOFTWARE\\Test", "x");
  platform::Handle key = 0;
  ASSERT_EQ(platform::regOpenLocalMachineKey("SOFTWARE\\Test", 0, platform::kKeyRead, &key), 0u);
  EXPECT_FALSE(platform::closeHandle(key));
  // The set and the key are the two still open; the refused closes took nothing off the count.
  EXPECT_EQ(m.openHandles(), 2u);
  platform::setupDiDestroyDeviceInfoList(set);
  platform::regCloseKey(key);
  EXPECT_EQ(m.openHandles(), 0u);
  // The event was closed twice but counts once, as a refused close is not tallied.
  EXPECT_EQ(m.closed(emulated::HandleKind::event), 1u);
}

TEST_F(HandlesTest, ReleasesAreRecordedInTheirOrder) {
  const platform::Handle event = platform::createManualResetEvent();
  const platform::Handle set = platform::setupDiGetClassDevs(kToolsInterfaceClass, 0x12);
  m.setRegistryString("SOFTWARE\\Test", "x");
  platform::Handle key = 0;
  ASSERT_EQ(platform::regOpenLocalMachineKey("SOFTWARE\\Test", 0, platform::kKeyRead, &key), 0u);
  platform::regCloseKey(key);
  platform::setupDiDestroyDeviceInfoList(set);
  EXPECT_FALSE(platform::closeHandle(key)) << "not a release: a key has its own call";
  EXPECT_TRUE(platform::closeHandle(event));
  EXPECT_FALSE(platform::closeHandle(event)) << "not a release: already closed";
  EXPECT_EQ(m.releases(),
            (std::vector<emulated::HandleRelease>{{emulated::HandleKind::registryKey, key},
                                                  {emulated::HandleKind::deviceSet, set},
                                                  {emulated::HandleKind::event, event}}));
  m.reset();
  EXPECT_TRUE(m.releases().empty());
}

TEST_F(HandlesTest, HandlesAreDistinctAndNeverReused) {
  platform::Handle a = platform::createManualResetEvent();
  platform::closeHandle(a);
  platform::Handle b = platform::createManualResetEvent();
  // Were the value reused, the stale `a` below would close `b`.
  EXPECT_NE(a, b);
  EXPECT_FALSE(platform::closeHandle(a));
  EXPECT_TRUE(platform::closeHandle(b));
}

TEST_F(HandlesTest, BackendHelpers) {
  platform::Handle h = m.newHandle(emulated::HandleKind::module);
  EXPECT_EQ(m.kindOf(h), emulated::HandleKind::module);
  // A mismatched kind is refused and leaves the handle open, so the matching release that follows
  // still succeeds.
  EXPECT_FALSE(m.releaseHandle(h, emulated::HandleKind::device));
  EXPECT_TRUE(m.releaseHandle(h, emulated::HandleKind::module));
  EXPECT_FALSE(m.releaseHandle(h, emulated::HandleKind::module));
  EXPECT_EQ(m.kindOf(h), std::nullopt);
}

TEST_F(HandlesTest, ResetForgetsCountsAndHandles) {
  platform::Handle event = platform::createManualResetEvent();
  m.reset();
  EXPECT_EQ(m.opened(emulated::HandleKind::event), 0u);
  EXPECT_EQ(m.openHandles(), 0u);
  // The reset dropped the handle itself, not just the counts, so its old value is now unknown.
  EXPECT_FALSE(platform::closeHandle(event));
}

}  // namespace
