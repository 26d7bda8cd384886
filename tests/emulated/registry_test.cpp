#include <cstring>
#include <vector>

#include "platform/platform.h"
#include "tests/emulated/fixture.h"

namespace {

constexpr const char* kServerKey =
    "SOFTWARE\\Classes\\CLSID\\{FE750200-B72E-11d9-829B-0050DA1A72D3}\\ServerBinary";

using RegistryTest = EmulatedTest;

struct OpenCase {
  const char* name;
  const char* subKey;
  std::uint32_t access;
  std::uint32_t expected;
};

class RegistryOpenTest : public EmulatedTest, public ::testing::WithParamInterface<OpenCase> {};

TEST_P(RegistryOpenTest, OpensExistingKeysWithReadRights) {
  m.setRegistryString(kServerKey, "/x/lcd.so");
  m.registry["SOFTWARE\\Empty"] = std::nullopt;
  platform::Handle key = 0x77;
  EXPECT_EQ(platform::regOpenLocalMachineKey(GetParam().subKey, 0, GetParam().access, &key),
            GetParam().expected);
  if (GetParam().expected == 0) {
    EXPECT_NE(key, 0u);
    EXPECT_EQ(m.kindOf(key), emu::HandleKind::registryKey);
    platform::regCloseKey(key);
  } else {
    EXPECT_EQ(key, 0u);
  }
  EXPECT_EQ(m.openHandles(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RegistryOpenTest,
    ::testing::Values(
        OpenCase{"exact", kServerKey, platform::kKeyRead, 0},
        OpenCase{"otherCase",
                 "software\\classes\\clsid\\{fe750200-b72e-11D9-829b-0050da1a72d3}\\SERVERBINARY",
                 platform::kKeyRead, 0},
        OpenCase{"trailingBackslash",
                 "SOFTWARE\\Classes\\CLSID\\{FE750200-B72E-11d9-829B-0050DA1A72D3}\\ServerBinary\\",
                 platform::kKeyRead, 0},
        OpenCase{"parent", "SOFTWARE\\Classes\\CLSID", platform::kKeyRead, 0},
        OpenCase{"keyWithoutValue", "SOFTWARE\\Empty", platform::kKeyRead, 0},
        OpenCase{"missing", "SOFTWARE\\Classes\\CLSID\\{00000000}", platform::kKeyRead, 2},
        OpenCase{"prefixOfAName", "SOFTWARE\\Class", platform::kKeyRead, 2},
        OpenCase{"queryValueOnly", kServerKey, 0x1, 0},
        OpenCase{"noReadRights", kServerKey, 0x20006, 5}),
    [](const auto& info) { return std::string(info.param.name); });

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

class RegistryQueryTest : public EmulatedTest, public ::testing::WithParamInterface<QueryCase> {};

TEST_P(RegistryQueryTest, CopiesTheRawBytes) {
  const QueryCase& c = GetParam();
  m.registry[kServerKey] = c.value;
  platform::Handle key = 0;
  ASSERT_EQ(platform::regOpenLocalMachineKey(kServerKey, 0, platform::kKeyRead, &key), 0u);
  std::vector<std::uint8_t> buffer(c.bufferSize + 8, 0xEE);
  std::uint32_t size = c.bufferSize;
  EXPECT_EQ(platform::regQueryDefaultValue(key, buffer.data(), &size), c.expected);
  EXPECT_EQ(size, c.expectedSize);
  if (c.expected == 0) {
    if (!c.value->empty()) {
      EXPECT_EQ(0, std::memcmp(buffer.data(), c.value->data(), c.value->size()));
    }
    for (std::size_t i = c.value->size(); i < buffer.size(); ++i)
      ASSERT_EQ(buffer[i], 0xEE) << "nothing added at " << i;
  } else {
    for (std::uint8_t b : buffer) ASSERT_EQ(b, 0xEE);
  }
  platform::regCloseKey(key);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RegistryQueryTest,
    ::testing::Values(QueryCase{"stringWithNul",
                                std::vector<std::uint8_t>{'/', 'a', '.', 's', 'o', 0}, 260, 0, 6},
                      QueryCase{"withoutNul", std::vector<std::uint8_t>{'/', 'a'}, 260, 0, 2},
                      QueryCase{"exactly260", bytes(260, 'p'), 260, 0, 260},
                      QueryCase{"261", bytes(261, 'p'), 260, 234, 261},
                      QueryCase{"empty", std::vector<std::uint8_t>{}, 260, 0, 0},
                      QueryCase{"noValue", std::nullopt, 260, 2, 260}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RegistryTest, SizeOnlyQueryAndBadHandles) {
  m.setRegistryString(kServerKey, "abc");
  platform::Handle key = 0;
  ASSERT_EQ(platform::regOpenLocalMachineKey(kServerKey, 0, platform::kKeyRead, &key), 0u);
  std::uint32_t size = 0;
  EXPECT_EQ(platform::regQueryDefaultValue(key, nullptr, &size), 0u);
  EXPECT_EQ(size, 4u);
  platform::regCloseKey(key);
  size = 260;
  char buffer[260];
  EXPECT_EQ(platform::regQueryDefaultValue(key, buffer, &size), 6u);  // closed
  EXPECT_EQ(platform::regQueryDefaultValue(0, buffer, &size), 6u);
  EXPECT_EQ(m.opened(emu::HandleKind::registryKey), 1u);
  EXPECT_EQ(m.closed(emu::HandleKind::registryKey), 1u);
  platform::regCloseKey(key);  // twice: nothing more
  EXPECT_EQ(m.closed(emu::HandleKind::registryKey), 1u);
}

TEST_F(RegistryTest, ParentOfAKeyHasNoValue) {
  m.setRegistryString(kServerKey, "abc");
  platform::Handle key = 0;
  ASSERT_EQ(platform::regOpenLocalMachineKey("SOFTWARE\\Classes", 0, platform::kKeyRead, &key), 0u);
  char buffer[16];
  std::uint32_t size = sizeof buffer;
  EXPECT_EQ(platform::regQueryDefaultValue(key, buffer, &size), 2u);
  platform::regCloseKey(key);
}

}  // namespace
