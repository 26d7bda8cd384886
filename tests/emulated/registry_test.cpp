/*
 * Checks the emulated registry through the platform calls that open a key, query its default value
 * and close it again. Each test first fills the machine's registry, then makes the calls and
 * compares their result codes with what the machine noted: handles opened and closed, and the log
 * of calls. A registry entry may exist without a value, which is a different state from a missing
 * key. Keys have to be closed before the handle counts are compared.
 */
#include <cstring>
#include <vector>

#include "platform/platform.h"
#include "tests/emulated/fixture.h"

namespace {

constexpr const char* kServerKey =
    "SOFTWARE\\Classes\\CLSID\\{FE750200-B72E-11d9-829B-0050DA1A72D3}\\ServerBinary";

using RegistryTest = EmulatedTest;

// One open attempt on the registry set up in the test body; expected is the result code, with 0
// for success.
struct OpenCase {
  const char* name;
  const char* subKey;
  std::uint32_t access;
  std::uint32_t expected;
};

class RegistryOpenTest : public EmulatedTest, public ::testing::WithParamInterface<OpenCase> {};

TEST_P(RegistryOpenTest, OpensExistingKeysWithReadRights) {
  m.setRegistryString(kServerKey, "/x/lcd.so");
  // The key exists but has no default value, so it must open even though a query would find
  // nothing.
  m.registry["SOFTWARE\\Empty"] = std::nullopt;
  // Starts as neither a real handle nor 0, so the checks below show that the call wrote to it,
  // whether it succeeded or not.
  platform::Handle key = 0x77;
  EXPECT_EQ(platform::regOpenLocalMachineKey(GetParam().subKey, 0, GetParam().access, &key),
            GetParam().expected);
  if (GetParam().expected == 0) {
    EXPECT_NE(key, 0u);
    EXPECT_EQ(m.kindOf(key), emulated::HandleKind::registryKey);
    platform::regCloseKey(key);
  } else {
    EXPECT_EQ(key, 0u);
  }
  // Holds on both paths: a successful open was closed above, and a refused one must not have made
  // a handle.
  EXPECT_EQ(m.openHandles(), 0u);
}

// The shared contract cases hold the rest (tests/contract/registry_cases.cpp).
INSTANTIATE_TEST_SUITE_P(
    Cases, RegistryOpenTest,
    ::testing::Values(
        OpenCase{"trailingBackslash",
                 "SOFTWARE\\Classes\\CLSID\\{FE750200-B72E-11d9-829B-0050DA1A72D3}\\ServerBinary\\",
                 platform::kKeyRead, 0},
        OpenCase{"keyWithoutValue", "SOFTWARE\\Empty", platform::kKeyRead, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// Windows leaves the buffer undefined after a failed query; the emulated
// machine writes nothing into it, so that a caller relying on it shows.
TEST_F(RegistryTest, AFailedQueryWritesNothing) {
  using Value = std::optional<std::vector<std::uint8_t>>;
  // Two ways for a query to fail: a value of 261 bytes, one more than the 260 offered below, and a
  // key with no value at all.
  for (const Value& value : {Value(std::vector<std::uint8_t>(261, 'p')), Value()}) {
    m.registry[kServerKey] = value;
    platform::Handle key = 0;
    ASSERT_EQ(platform::regOpenLocalMachineKey(kServerKey, 0, platform::kKeyRead, &key), 0u);
    // Eight bytes longer than the size passed to the query, so a write past the announced end
    // would show as well as one inside it.
    std::vector<std::uint8_t> buffer(268, 0xEE);
    std::uint32_t size = 260;
    EXPECT_NE(platform::regQueryDefaultValue(key, buffer.data(), &size), 0u);
    for (std::uint8_t b : buffer) ASSERT_EQ(b, 0xEE);
    platform::regCloseKey(key);
  }
}

TEST_F(RegistryTest, CountsKeysAndIgnoresASecondClose) {
  m.setRegistryString(kServerKey, "abc");
  platform::Handle key = 0;
  ASSERT_EQ(platform::regOpenLocalMachineKey(kServerKey, 0, platform::kKeyRead, &key), 0u);
  platform::regCloseKey(key);
  EXPECT_EQ(m.opened(emulated::HandleKind::registryKey), 1u);
  EXPECT_EQ(m.closed(emulated::HandleKind::registryKey), 1u);
  // The handle is already gone, so the closed count stays at 1 and still matches the opened count.
  platform::regCloseKey(key);  // twice: nothing more
  EXPECT_EQ(m.closed(emulated::HandleKind::registryKey), 1u);
}

// Every call with the arguments it was given and its answer, refused ones too.
TEST_F(RegistryTest, RecordsEveryCall) {
  m.setRegistryString(kServerKey, "abc");
  platform::Handle refused = 0x77;
  // The key exists, so it is the access mask that gets this open refused with 5; the same key
  // opens with kKeyRead just below.
  EXPECT_EQ(platform::regOpenLocalMachineKey(kServerKey, 0, 0xF003F, &refused), 5u);
  platform::Handle key = 0;
  ASSERT_EQ(platform::regOpenLocalMachineKey(kServerKey, 0, platform::kKeyRead, &key), 0u);
  char buffer[260];
  std::uint32_t size = sizeof buffer;
  EXPECT_EQ(platform::regQueryDefaultValue(key, buffer, &size), 0u);
  platform::regCloseKey(key);

  using Op = emulated::RegistryCall::Op;
  // In order: the refused open, the successful open, the query and the close.
  ASSERT_EQ(m.registryCalls.size(), 4u);
  const auto& denied = m.registryCalls[0];
  EXPECT_EQ(denied.op, Op::open);
  EXPECT_EQ(denied.subKey, kServerKey);
  EXPECT_EQ(denied.access, 0xF003Fu);
  EXPECT_EQ(denied.result, 5u);
  // The log holds no handle for a refused open, not the 0x77 the caller's variable held
  // beforehand.
  EXPECT_EQ(denied.key, platform::kNoHandle);
  const auto& opened = m.registryCalls[1];
  EXPECT_EQ(opened.options, 0u);
  EXPECT_EQ(opened.access, platform::kKeyRead);
  EXPECT_EQ(opened.key, key);
  const auto& query = m.registryCalls[2];
  EXPECT_EQ(query.op, Op::query);
  EXPECT_EQ(query.key, key);
  EXPECT_TRUE(query.withBuffer);
  // The size as the caller passed it in, not the length of the three-letter value that was found.
  EXPECT_EQ(query.bufferSize, 260u);
  EXPECT_EQ(query.result, 0u);
  EXPECT_EQ(m.registryCalls[3].op, Op::close);
  EXPECT_EQ(m.registryCalls[3].key, key);
  EXPECT_EQ(m.registryCalls[3].result, 0u);
}

TEST_F(RegistryTest, ParentOfAKeyHasNoValue) {
  m.setRegistryString(kServerKey, "abc");
  platform::Handle key = 0;
  // Only the deeper key was stored, yet its ancestor opens too. It has no default value of its
  // own, so the query answers 2 instead of passing on the child's "abc".
  ASSERT_EQ(platform::regOpenLocalMachineKey("SOFTWARE\\Classes", 0, platform::kKeyRead, &key), 0u);
  char buffer[16];
  std::uint32_t size = sizeof buffer;
  EXPECT_EQ(platform::regQueryDefaultValue(key, buffer, &size), 2u);
  platform::regCloseKey(key);
}

}  // namespace
