// The LCD manager's key as the setup program writes it, read back the way
// the registry holds it and the way the applet's client reads it.
#include "standins/driver/manager_registration.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <optional>
#include <string>

#include "contracts/lcd_abi.h"
#include "lcdclient/client_state.h"
#include "lcdclient/server_loader.h"
#include "tests/windows/windows_path.h"

namespace {

const std::string kEmulator = windowsPath(EZR_LCD_EMULATOR_DLL);

// The key's default value, or nothing without one.
std::optional<std::string> registeredValue() {
  char data[1024];
  DWORD size = sizeof data;
  DWORD type = 0;
  if (RegGetValueA(HKEY_LOCAL_MACHINE, lcd_abi::kServerKey, nullptr, RRF_RT_ANY, &type, data,
                   &size) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  if (type != REG_SZ || size == 0 || data[size - 1] != '\0') return "(not a string)";
  return std::string(data);
}

// The path the client found, or nothing when it loaded no manager.
std::optional<std::string> clientServer() {
  if (!loadServer()) return std::nullopt;
  const std::string path = lcdClientState.serverPath;
  unloadServer();
  return path;
}

// The prefix was set up with the setup program's register-manager.
TEST(LcdManagerRegistration, TheSetupProgramRegisteredTheEmulator) {
  EXPECT_EQ(registeredValue(), kEmulator);
  EXPECT_EQ(clientServer(), kEmulator);
}

// The key written out here, not taken from the header the setup program and
// the client share: the emulator is registered under it.
TEST(LcdManagerRegistration, TheKeyWrittenOutNamesTheEmulator) {
  char data[1024] = {};
  DWORD size = sizeof data;
  ASSERT_EQ(RegGetValueA(HKEY_LOCAL_MACHINE,
                         "SOFTWARE\\Classes\\CLSID\\{FE750200-B72E-11d9-829B-0050DA1A72D3}"
                         "\\ServerBinary",
                         nullptr, RRF_RT_REG_SZ, nullptr, data, &size),
            ERROR_SUCCESS);
  EXPECT_EQ(std::string(data), kEmulator);
}

class LcdManagerRegistrationChanges : public testing::Test {
 protected:
  // The prefix's other tests need the emulator registered.
  void TearDown() override { EXPECT_EQ(registerLcdManager(kEmulator), 0u); }
};

TEST_F(LcdManagerRegistrationChanges, EachRegistrationReplacesTheLast) {
  const struct {
    std::string module;
    bool loads;
  } cases[] = {
      {"C:\\Manager\\no-such-server.dll", false},
      {kEmulator, true},
      {"C:\\A\\b.dll", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.module);
    ASSERT_EQ(registerLcdManager(c.module), 0u);
    EXPECT_EQ(registeredValue(), c.module);
    EXPECT_EQ(clientServer(), c.loads ? std::optional(c.module) : std::nullopt);
  }
}

TEST_F(LcdManagerRegistrationChanges, UnregisteringLeavesNoKeyAndMayBeRepeated) {
  ASSERT_EQ(registerLcdManager(kEmulator), 0u);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(unregisterLcdManager(), 0u);
    EXPECT_EQ(registeredValue(), std::nullopt);
    HKEY key = nullptr;
    EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, lcd_abi::kServerKey, 0, KEY_READ, &key),
              ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(clientServer(), std::nullopt);
  }
}

}  // namespace
