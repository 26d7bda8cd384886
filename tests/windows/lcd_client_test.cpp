// The LCD manager client on the real system, against our emulator of the
// manager registered in this prefix's registry.
#include "lcdclient/lcd_client.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "lcdclient/client_state.h"
#include "lcdclient/server_loader.h"
#include "tests/windows/key_probe.h"
#include "tests/windows/windows_path.h"

namespace {

// The result is ignored because the key may be absent already: TearDown calls this even after a
// test that never wrote it.
void deleteServerKey() { RegDeleteKeyA(HKEY_LOCAL_MACHINE, kServerKey); }

// Stores the path as the key's default value, selected by the null name. ASSERT_EQ needs a void
// function and leaves only this helper, not the calling test.
void writeServerKey(const std::string& value) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, kServerKey, 0, nullptr, 0, KEY_WRITE, nullptr, &key,
                            nullptr),
            ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueExA(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                           static_cast<DWORD>(value.size() + 1)),
            ERROR_SUCCESS);
  RegCloseKey(key);
}

// The value's bytes as given, with or without a NUL of their own.
void writeServerKeyBytes(const std::string& bytes, DWORD type) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, kServerKey, 0, nullptr, 0, KEY_WRITE, nullptr, &key,
                            nullptr),
            ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueExA(key, nullptr, 0, type, reinterpret_cast<const BYTE*>(bytes.data()),
                           static_cast<DWORD>(bytes.size())),
            ERROR_SUCCESS);
  RegCloseKey(key);
}

// The emulator's path made `length` characters long with "." folders after
// the drive, which the loader folds away.
std::string paddedEmulatorPath(std::size_t length) {
  const std::string path = windowsPath(EZR_LCD_EMULATOR_DLL);
  std::string padding;
  while (path.size() + padding.size() + 2 <= length) padding += ".\\";
  if (path.size() + padding.size() < length) padding += "\\";
  return path.substr(0, 3) + padding + path.substr(3);
}

// A file that cannot be opened gives an empty string, which the caller's size check then rejects.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class LcdClientOnWindows : public ::testing::Test {
 protected:
  void SetUp() override {
    work = windowsPath(EZR_TEST_WORK_DIR);
    // Must come before the frames directory, since CreateDirectoryA makes only the last part of a
    // path; an existing directory is fine.
    CreateDirectoryA(work.c_str(), nullptr);
    frames = work + "\\frames";
    // Leftovers of an earlier run would be taken for this run's frames.
    const std::string old = frames + "\\000001.pgm";
    DeleteFileA(old.c_str());
    DeleteFileA((frames + "\\frames.tsv").c_str());
    CreateDirectoryA(frames.c_str(), nullptr);
    _putenv_s("EZR_LCD_EMU_FRAMES", frames.c_str());
    _putenv_s("EZR_LCD_EMU_REFRESH_MS", "0");
  }
  void TearDown() override {
    // Also runs when an ASSERT ended the test early; after a test's own de-initialisation it does
    // nothing.
    kxLcdDeInit();
    deleteServerKey();
  }

  std::string work;
  std::string frames;
};

TEST_F(LcdClientOnWindows, NoRegisteredServerGives1722) {
  deleteServerKey();
  EXPECT_EQ(kxLcdInit(), kLcdServerUnavailable);
  lcd_abi::LcdConnectRecord record{"EZR test", 1, 1, 0, 0, -1};
  EXPECT_EQ(kxLcdConnect(&record), kLcdNotInitialised);
}

TEST_F(LcdClientOnWindows, AServerPathThatIsNoModuleGives1722) {
  writeServerKey(windowsPath(EZR_TEST_WORK_DIR) + "\\no-such-server.dll");
  EXPECT_EQ(kxLcdInit(), kLcdServerUnavailable);
}

TEST_F(LcdClientOnWindows, ConnectsOpensAndSendsAFrame) {
  writeServerKey(windowsPath(EZR_LCD_EMULATOR_DLL));
  ASSERT_EQ(kxLcdInit(), 0u);
  EXPECT_EQ(kxLcdInit(), kLcdAlreadyInitialised);

  // The -1 is a marker: the ASSERT_NE below proves that the call replaced it.
  lcd_abi::LcdConnectRecord connect{"EZR platform test", 1, 1, 0, 0, -1};
  ASSERT_EQ(kxLcdConnect(&connect), 0u);
  ASSERT_NE(connect.connection, -1);

  lcd_abi::LcdDeviceInfo info{};
  EXPECT_EQ(kxLcdEnumerate(connect.connection, 0, &info), 0u);

  lcd_abi::LcdOpenRecord open{connect.connection, 0, 0, 0, -1};
  ASSERT_EQ(kxLcdOpen(&open), 0u);
  ASSERT_NE(open.device, -1);

  static lcd_abi::LcdFrameRecord frame;
  frame.format = 1;
  // Bytes 0, 3, 6 and so on are 255. Since 160 is not a multiple of 3, row 1 starts at byte 160
  // but has its first 255 at byte 162, column 2, so a picture shifted by one row fails the
  // comparison.
  for (std::size_t i = 0; i < lcd_abi::kFrameBytes; ++i) {
    frame.pixels[i] = (i % 3 == 0) ? 255 : 0;
  }
  EXPECT_EQ(kxLcdUpdateBitmap(open.device, &frame, lcd_abi::kUpdateWord), 0u);

  std::uint32_t buttons = 0xFFFFFFFF;
  EXPECT_EQ(kxLcdReadSoftButtons(open.device, &buttons), 0u);
  EXPECT_EQ(buttons, 0u);

  EXPECT_EQ(kxLcdClose(open.device), 0u);
  EXPECT_EQ(kxLcdDisconnect(connect.connection), 0u);
  EXPECT_EQ(kxLcdDeInit(), 0u);
  EXPECT_EQ(kxLcdDisconnect(connect.connection), kLcdNotInitialised);

  // The manager received exactly our pixels.
  const std::string image = readFile(std::string(EZR_TEST_WORK_DIR) + "/frames/000001.pgm");
  const std::string header = "P5\n160 43\n255\n";
  // The header is 14 bytes. A short file must stop the test here, as memcmp below reads
  // kFrameBytes bytes after it.
  ASSERT_EQ(image.size(), header.size() + lcd_abi::kFrameBytes);
  EXPECT_EQ(image.substr(0, header.size()), header);
  EXPECT_EQ(std::memcmp(image.data() + header.size(), frame.pixels, lcd_abi::kFrameBytes), 0);
}

TEST_F(LcdClientOnWindows, InitAfterDeInitLoadsTheServerAgain) {
  writeServerKey(windowsPath(EZR_LCD_EMULATOR_DLL));
  ASSERT_EQ(kxLcdInit(), 0u);
  EXPECT_EQ(kxLcdDeInit(), 0u);
  EXPECT_EQ(kxLcdDeInit(), 0u) << "a second de-initialisation does nothing";
  ASSERT_EQ(kxLcdInit(), 0u);
  // Connecting shows that the reloaded server answers, not merely that the second kxLcdInit
  // returned 0.
  lcd_abi::LcdConnectRecord connect{"EZR platform test", 1, 1, 0, 0, -1};
  EXPECT_EQ(kxLcdConnect(&connect), 0u);
  EXPECT_EQ(kxLcdDisconnect(connect.connection), 0u);
}

// The server path at the buffer's bound, as the system stores and reads
// it: a path of `length` characters with or without its NUL. The type is not
// looked at; as a string the system may end the text itself where there is
// room, as raw bytes it hands back exactly what was stored.
TEST_F(LcdClientOnWindows, AServerPathLoadsExactlyWhenItFitsTheBuffer) {
  if (windowsPath(EZR_LCD_EMULATOR_DLL).size() > 259)
    GTEST_SKIP() << "the build's own path is longer than the buffer";
  const struct {
    std::size_t length;
    bool withNul;
    bool loads;
  } cases[] = {{259, true, true},   {259, false, true}, {260, true, false},
               {260, false, false}, {261, true, false}, {261, false, false}};
  for (const DWORD type : {static_cast<DWORD>(REG_SZ), static_cast<DWORD>(REG_BINARY)}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::to_string(c.length) + (c.withNul ? " with its NUL" : " without a NUL") +
                   (type == REG_SZ ? ", a string" : ", raw bytes"));
      const std::string path = paddedEmulatorPath(c.length);
      ASSERT_EQ(path.size(), c.length);
      writeServerKeyBytes(c.withNul ? path + '\0' : path, type);
      if (c.loads) {
        EXPECT_EQ(kxLcdInit(), 0u);
        EXPECT_EQ(std::string(lcdClientState.serverPath), path);
        EXPECT_EQ(kxLcdDeInit(), 0u);
      } else {
        EXPECT_EQ(kxLcdInit(), kLcdServerUnavailable);
      }
    }
  }
}

// The key the client opens refuses a write: a standard user may only read
// under HKEY_LOCAL_MACHINE, and Wine, which grants more, still holds a handle
// to the rights it was opened with. The manager it loads sees the handle.
TEST_F(LcdClientOnWindows, TheKeyItHoldsWhileLoadingTheManagerRefusesAWrite) {
  const std::string probe = windowsPath(EZR_KEY_PROBE_DLL);
  writeServerKey(probe);
  ASSERT_EQ(kxLcdInit(), 0u);
  const HMODULE module = GetModuleHandleA(probe.c_str());
  ASSERT_NE(module, nullptr) << "the probe is not the loaded manager";
  // Through void(*)(), the type a function pointer may pass as any other.
  const auto resultOf = reinterpret_cast<KeyProbeResultFn>(
      reinterpret_cast<void (*)()>(GetProcAddress(module, kKeyProbeResultName)));
  ASSERT_NE(resultOf, nullptr);
  const KeyProbeResult& seen = *resultOf();
  ASSERT_EQ(seen.keysFound, 1u) << "the client's key, open while the manager loads";
  EXPECT_EQ(seen.grantedAccess, static_cast<std::uint32_t>(KEY_READ));
  EXPECT_EQ(seen.writeResult, static_cast<std::uint32_t>(ERROR_ACCESS_DENIED));
}

}  // namespace
