// Registry reads through the backend, of keys the test writes itself.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "platform/platform.h"

namespace {

constexpr const char* kKey = "SOFTWARE\\EzrPlatformTest\\Registry";

// Values are written with the Win32 calls directly and read back through the platform functions,
// so a mistake in the reader cannot be hidden by a matching one in the writer. Writing needs
// rights to HKEY_LOCAL_MACHINE.
class RegistryRead : public ::testing::Test {
 protected:
  // Deletes the parent of kKey with all below it. The result is ignored, so a test that wrote no
  // key passes through here too.
  void TearDown() override { RegDeleteTreeA(HKEY_LOCAL_MACHINE, "SOFTWARE\\EzrPlatformTest"); }

  // Writes the key's default value.
  void writeDefault(DWORD type, const void* data, DWORD size) {
    HKEY key = nullptr;
    // Creates the missing levels of the path too, and opens the key if it already exists.
    ASSERT_EQ(
        RegCreateKeyExA(HKEY_LOCAL_MACHINE, kKey, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
        ERROR_SUCCESS);
    // A null value name selects the key's default value.
    ASSERT_EQ(RegSetValueExA(key, nullptr, 0, type, static_cast<const BYTE*>(data), size),
              ERROR_SUCCESS);
    RegCloseKey(key);
  }
};

TEST_F(RegistryRead, ReadsTheDefaultValueWithItsTerminator) {
  const char path[] = "Z:\\some\\where\\server.dll";
  // sizeof counts the terminator, so 25 bytes are stored for 24 characters.
  writeDefault(REG_SZ, path, sizeof path);

  platform::Handle key = platform::kNoHandle;
  ASSERT_EQ(platform::regOpenLocalMachineKey(kKey, 0, platform::kKeyRead, &key), 0u);
  ASSERT_NE(key, platform::kNoHandle);

  char buffer[260];
  // With no zero byte in the buffer beforehand, the terminator that the string comparison relies
  // on must come from the read.
  std::memset(buffer, 'x', sizeof buffer);
  std::uint32_t size = sizeof buffer;
  EXPECT_EQ(platform::regQueryDefaultValue(key, buffer, &size), 0u);
  EXPECT_EQ(size, sizeof path);
  EXPECT_STREQ(buffer, path);
  platform::regCloseKey(key);
}

TEST_F(RegistryRead, TooSmallABufferGives234AndTheNeededSize) {
  const char path[] = "Z:\\a\\rather\\long\\path\\to\\the\\server.dll";
  writeDefault(REG_SZ, path, sizeof path);

  platform::Handle key = platform::kNoHandle;
  ASSERT_EQ(platform::regOpenLocalMachineKey(kKey, 0, platform::kKeyRead, &key), 0u);
  char buffer[8];
  std::uint32_t size = sizeof buffer;
  // size goes in as the capacity, 8, and comes out as the 40 bytes the value needs.
  EXPECT_EQ(platform::regQueryDefaultValue(key, buffer, &size), 234u);
  EXPECT_EQ(size, sizeof path);
  platform::regCloseKey(key);
}

TEST_F(RegistryRead, AnUnterminatedValueComesBackAsIs) {
  // The type is not reported; the bytes are what the key holds.
  const char bytes[] = {'a', 'b', 'c'};
  writeDefault(REG_BINARY, bytes, sizeof bytes);

  platform::Handle key = platform::kNoHandle;
  ASSERT_EQ(platform::regOpenLocalMachineKey(kKey, 0, platform::kKeyRead, &key), 0u);
  char buffer[16];
  std::memset(buffer, 'x', sizeof buffer);
  std::uint32_t size = sizeof buffer;
  EXPECT_EQ(platform::regQueryDefaultValue(key, buffer, &size), 0u);
  EXPECT_EQ(size, 3u);
  // The fourth byte must still be the filler: the read adds no terminator of its own.
  EXPECT_EQ(std::string(buffer, 4), "abcx");
  platform::regCloseKey(key);
}

TEST_F(RegistryRead, AMissingKeyGivesFileNotFoundAndNoHandle) {
  // Starts as something other than kNoHandle, so the last check proves that the failed open reset
  // it.
  platform::Handle key = 1234;
  EXPECT_EQ(platform::regOpenLocalMachineKey("SOFTWARE\\EzrPlatformTest\\Missing", 0,
                                             platform::kKeyRead, &key),
            2u);
  EXPECT_EQ(key, platform::kNoHandle);
}

}  // namespace
