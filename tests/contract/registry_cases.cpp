// Registry reads under HKEY_LOCAL_MACHINE, as a standard user makes them.
#include <cstring>
#include <string>
#include <vector>

#include "tests/contract/backend.h"

namespace {

// Checks which opens of a registry key succeed and what a query of its default value returns. Each
// test first has the backend write the key, then opens it through the platform seam and closes
// whatever it opened. The two tables drive the open and query tests case by case, and the plain
// tests cover rights, size-only queries and bad handles. Results are system error codes: 0 for
// success, 2 for a missing key or value, 5 for a refused right, 6 for a bad handle, 87 for a
// refused option and 234 for a buffer that is too small.
constexpr std::uint32_t kKeyQueryValue = 0x0001;
constexpr std::uint32_t kKeyEnumerateSubKeys = 0x0008;
constexpr std::uint32_t kKeyWow64_64 = 0x0100;
constexpr std::uint32_t kMaximumAllowed = 0x02000000;
constexpr std::uint32_t kGenericRead = 0x80000000;
constexpr std::uint32_t kKeyWrite = 0x20006;
constexpr std::uint32_t kKeySetValue = 0x0002;
constexpr std::uint32_t kKeyAllAccess = 0xF003F;
constexpr std::uint32_t kGenericAll = 0x10000000;
constexpr std::uint32_t kDelete = 0x10000;
constexpr std::uint32_t kOptionOpenLink = 0x8;
constexpr std::uint32_t kOptionVolatile = 0x1;
constexpr std::uint32_t kOptionBackupRestore = 0x4;

// A case with underWine set is skipped on Wine and checked in full elsewhere; leaving it out makes
// the case hold on every backend.
struct OpenCase {
  const char* name;
  const char* subKey;  // nullptr: the cases' key
  std::uint32_t options;
  std::uint32_t access;
  std::uint32_t expected;
  // Where Wine is more lenient than Windows: what it does instead.
  const char* underWine = nullptr;
};

// Wine runs every program with an administrator's rights and opens keys
// under HKEY_LOCAL_MACHINE for writing too; Windows refuses a standard user
// (and an administrator without elevation).
constexpr const char* kWineGrantsWriting =
    "Wine grants write access under HKEY_LOCAL_MACHINE; Windows answers 5";
// The cases that use this ask only for reading, so the 87 they expect comes from the option and
// not from the rights.
constexpr const char* kWineTakesAnyOption =
    "Wine opens the key whatever the options; Windows takes only REG_OPTION_OPEN_LINK";

using RegistryOpenContract = ContractCaseTest<OpenCase>;

TEST_P(RegistryOpenContract, GivesAKeyOnlyForWhatAStandardUserMayDo) {
  const OpenCase& c = GetParam();
  if (c.underWine != nullptr && contract::underWine()) GTEST_SKIP() << c.underWine;
  contract::writeKey(std::vector<std::uint8_t>{'v', 0});
  // Starts as a junk value, so that finding kNoHandle after a failed open proves that the call
  // itself cleared it.
  platform::Handle key = 0x77;
  const std::string subKey = c.subKey != nullptr ? c.subKey : contract::kKey;
  EXPECT_EQ(platform::regOpenLocalMachineKey(subKey.c_str(), c.options, c.access, &key),
            c.expected);
  if (c.expected == 0) {
    EXPECT_NE(key, platform::kNoHandle);
    platform::regCloseKey(key);
  } else {
    EXPECT_EQ(key, platform::kNoHandle);
  }
}

// Names match whatever their case but only as a whole, so "Ke" does not find "Key". A missing key
// answers 2 even when writing is asked for, because the lookup comes before the check of rights.
INSTANTIATE_TEST_SUITE_P(
    Cases, RegistryOpenContract,
    ::testing::Values(
        OpenCase{"read", nullptr, 0, platform::kKeyRead, 0},
        OpenCase{"queryValueOnly", nullptr, 0, kKeyQueryValue, 0},
        OpenCase{"enumerateOnly", nullptr, 0, kKeyEnumerateSubKeys, 0},
        OpenCase{"genericRead", nullptr, 0, kGenericRead, 0},
        OpenCase{"maximumAllowed", nullptr, 0, kMaximumAllowed, 0},
        OpenCase{"readIn64BitView", nullptr, 0, platform::kKeyRead | kKeyWow64_64, 0},
        OpenCase{"otherCase", "software\\ezrcontract\\KEY", 0, platform::kKeyRead, 0},
        OpenCase{"parent", "SOFTWARE\\EzrContract", 0, platform::kKeyRead, 0},
        OpenCase{"missing", "SOFTWARE\\EzrContract\\Missing", 0, platform::kKeyRead, 2},
        OpenCase{"prefixOfAName", "SOFTWARE\\EzrContract\\Ke", 0, platform::kKeyRead, 2},
        OpenCase{"missingBeforeRights", "SOFTWARE\\EzrContract\\Missing", 0, kKeyWrite, 2},
        OpenCase{"write", nullptr, 0, kKeyWrite, 5, kWineGrantsWriting},
        OpenCase{"setValue", nullptr, 0, kKeySetValue, 5, kWineGrantsWriting},
        OpenCase{"readAndSetValue", nullptr, 0, platform::kKeyRead | kKeySetValue, 5,
                 kWineGrantsWriting},
        OpenCase{"allAccess", nullptr, 0, kKeyAllAccess, 5, kWineGrantsWriting},
        OpenCase{"genericAll", nullptr, 0, kGenericAll, 5, kWineGrantsWriting},
        OpenCase{"delete", nullptr, 0, kDelete, 5, kWineGrantsWriting},
        OpenCase{"openLinkOption", nullptr, kOptionOpenLink, platform::kKeyRead, 0},
        OpenCase{"volatileOption", nullptr, kOptionVolatile, platform::kKeyRead, 87,
                 kWineTakesAnyOption},
        OpenCase{"backupRestoreOption", nullptr, kOptionBackupRestore, platform::kKeyRead, 87,
                 kWineTakesAnyOption}),
    CaseName());

// bufferSize is the size passed in and expectedSize the one handed back. A case that expects 0
// must carry a value, since the test then reads it.
struct QueryCase {
  const char* name;
  std::optional<std::vector<std::uint8_t>> value;
  std::uint32_t bufferSize;
  std::uint32_t expected;
  std::uint32_t expectedSize;
};

std::vector<std::uint8_t> bytes(std::size_t count, std::uint8_t fill) {
  return std::vector<std::uint8_t>(count, fill);
}

using RegistryQueryContract = ContractCaseTest<QueryCase>;

// The value's bytes as stored, nothing added; the size that was needed when
// the buffer is too small, and nothing written then.
TEST_P(RegistryQueryContract, CopiesTheRawBytes) {
  const QueryCase& c = GetParam();
  contract::writeKey(c.value);
  platform::Handle key = 0;
  ASSERT_EQ(platform::regOpenLocalMachineKey(contract::kKey, 0, platform::kKeyRead, &key), 0u);
  // Eight bytes more than the call is told about, so that a write past the stated size lands in
  // the fill and shows up instead of damaging memory.
  std::vector<std::uint8_t> buffer(c.bufferSize + 8, 0xEE);
  std::uint32_t size = c.bufferSize;
  EXPECT_EQ(platform::regQueryDefaultValue(key, buffer.data(), &size), c.expected);
  EXPECT_EQ(size, c.expectedSize);
  if (c.expected == 0) {
    if (!c.value->empty()) {
      EXPECT_EQ(0, std::memcmp(buffer.data(), c.value->data(), c.value->size()));
    }
    // For the six bytes of stringWithNul, indexes 6 to 267 must still hold the fill, so a NUL
    // added after the data would be caught.
    for (std::size_t i = c.value->size(); i < buffer.size(); ++i)
      ASSERT_EQ(buffer[i], 0xEE) << "nothing added at " << i;
  } else if (c.expected == 234) {
    for (std::size_t i = c.bufferSize; i < buffer.size(); ++i)
      ASSERT_EQ(buffer[i], 0xEE) << "nothing written past the buffer at " << i;
  }
  platform::regCloseKey(key);
}

// The limit is inclusive: 260 bytes fit a buffer of 260, while 261 give 234 and the size 261. With
// no value at all the answer is 2 and the size stays at the 260 passed in.
INSTANTIATE_TEST_SUITE_P(
    Cases, RegistryQueryContract,
    ::testing::Values(QueryCase{"stringWithNul",
                                std::vector<std::uint8_t>{'/', 'a', '.', 's', 'o', 0}, 260, 0, 6},
                      QueryCase{"withoutNul", std::vector<std::uint8_t>{'/', 'a'}, 260, 0, 2},
                      QueryCase{"exactly260", bytes(260, 'p'), 260, 0, 260},
                      QueryCase{"261", bytes(261, 'p'), 260, 234, 261},
                      QueryCase{"empty", std::vector<std::uint8_t>{}, 260, 0, 0},
                      QueryCase{"noValue", std::nullopt, 260, 2, 260}),
    CaseName());

using RegistryContract = ContractTest;

// Reading a value needs the right to query it: a key opened with other
// rights only is refused.
TEST_F(RegistryContract, QueryNeedsTheQueryRight) {
  contract::writeKey(std::vector<std::uint8_t>{'v', 0});
  platform::Handle key = 0;
  ASSERT_EQ(platform::regOpenLocalMachineKey(contract::kKey, 0, kKeyEnumerateSubKeys, &key), 0u);
  // Ample for the two bytes stored, so the refusal can only come from the missing right.
  char buffer[16];
  std::uint32_t size = sizeof buffer;
  EXPECT_EQ(platform::regQueryDefaultValue(key, buffer, &size), 5u);
  platform::regCloseKey(key);
}

TEST_F(RegistryContract, SizeOnlyQueryAndBadHandles) {
  contract::writeKey(std::vector<std::uint8_t>{'a', 'b', 'c', 0});
  platform::Handle key = 0;
  ASSERT_EQ(platform::regOpenLocalMachineKey(contract::kKey, 0, platform::kKeyRead, &key), 0u);
  std::uint32_t size = 0;
  // With no buffer a size of 0 is not too small: the call succeeds and reports the four bytes
  // stored.
  EXPECT_EQ(platform::regQueryDefaultValue(key, nullptr, &size), 0u);
  EXPECT_EQ(size, 4u);
  platform::regCloseKey(key);
  // Set back to the full buffer size, so that the failures below are due to the handle and not to
  // the room given.
  size = 260;
  char buffer[260];
  EXPECT_EQ(platform::regQueryDefaultValue(key, buffer, &size), 6u) << "a closed key";
  EXPECT_EQ(platform::regQueryDefaultValue(platform::kNoHandle, buffer, &size), 6u);
}

}  // namespace
