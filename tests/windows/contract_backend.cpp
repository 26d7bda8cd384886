// The Windows backend's side of the shared contract cases, run under Wine.
#include <fcntl.h>
#include <io.h>
#include <windows.h>
// clang-format off
#include <setupapi.h>
// clang-format on

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "tests/contract/backend.h"

namespace contract {

namespace {

// A class of the cases' own for the interface they register themselves.
constexpr GUID kStaleInterface = {
    0x6d0b1f54, 0x3c1e, 0x4a8e, {0x9b, 0x55, 0x21, 0x7e, 0x0c, 0x4d, 0x88, 0x13}};
constexpr GUID kStaleSetupClass = {
    0x6d0b1f55, 0x3c1e, 0x4a8e, {0x9b, 0x55, 0x21, 0x7e, 0x0c, 0x4d, 0x88, 0x13}};

HDEVINFO staleDevices = INVALID_HANDLE_VALUE;
SP_DEVINFO_DATA staleDevice{};
bool staleRegistered = false;

struct Redirect {
  int savedIn = -1;
  int savedOut = -1;
  int savedErr = -1;
  std::string inPath, outPath, errPath;
};
Redirect redirect;

std::string tempPath(const char* name) {
  char folder[MAX_PATH];
  GetTempPathA(sizeof folder, folder);
  return std::string(folder) + name;
}

// Read in text mode, as the C runtime wrote it: "\r\n" back to "\n".
std::string slurp(const std::string& path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  in.close();
  DeleteFileA(path.c_str());
  return text.str();
}

void redirectTo(int fd, const std::string& path, int flags, int* saved) {
  *saved = _dup(fd);
  const int file = _open(path.c_str(), flags, _S_IREAD | _S_IWRITE);
  _dup2(file, fd);
  _close(file);
}

void restore(int fd, int saved) {
  _dup2(saved, fd);
  _close(saved);
}

// The module's Unix path of the build, seen from Windows through drive Z:.
std::string modulePath() {
  std::string path = std::string("Z:") + EZR_CONTRACT_TEST_MODULE;
  for (char& c : path)
    if (c == '/') c = '\\';
  return path;
}

}  // namespace

void setUp() {}

void tearDown() {
  RegDeleteTreeA(HKEY_LOCAL_MACHINE, "SOFTWARE\\EzrContract");
  removeStaleInterface();
}

bool underWine() {
  return GetProcAddress(GetModuleHandleA("ntdll.dll"), "wine_get_version") != nullptr;
}

void writeKey(const std::optional<std::vector<std::uint8_t>>& value) {
  HKEY key = nullptr;
  ASSERT_EQ(
      RegCreateKeyExA(HKEY_LOCAL_MACHINE, kKey, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
      ERROR_SUCCESS);
  if (value) {
    ASSERT_EQ(RegSetValueExA(key, nullptr, 0, REG_BINARY, value->data(),
                             static_cast<DWORD>(value->size())),
              ERROR_SUCCESS);
  }
  RegCloseKey(key);
}

void removeKey() { RegDeleteTreeA(HKEY_LOCAL_MACHINE, kKey); }

std::string testModulePath() { return modulePath(); }

bool moduleIsLoaded() { return GetModuleHandleA(modulePath().c_str()) != nullptr; }

void beginConsoleCapture(const std::string& input) {
  std::fflush(nullptr);
  redirect.inPath = tempPath("ezr-contract-in.txt");
  redirect.outPath = tempPath("ezr-contract-out.txt");
  redirect.errPath = tempPath("ezr-contract-err.txt");
  std::ofstream(redirect.inPath, std::ios::binary) << input;
  redirectTo(0, redirect.inPath, _O_RDONLY | _O_BINARY, &redirect.savedIn);
  redirectTo(1, redirect.outPath, _O_WRONLY | _O_CREAT | _O_TRUNC, &redirect.savedOut);
  redirectTo(2, redirect.errPath, _O_WRONLY | _O_CREAT | _O_TRUNC, &redirect.savedErr);
  std::clearerr(stdin);
}

ConsoleCapture endConsoleCapture() {
  std::fflush(nullptr);
  restore(0, redirect.savedIn);
  restore(1, redirect.savedOut);
  restore(2, redirect.savedErr);
  std::clearerr(stdin);
  DeleteFileA(redirect.inPath.c_str());
  return ConsoleCapture{slurp(redirect.outPath), slurp(redirect.errPath)};
}

bool registerStaleInterface(platform::Guid* interfaceClass, std::string* reason) {
  staleDevices = SetupDiCreateDeviceInfoList(&kStaleSetupClass, nullptr);
  if (staleDevices == INVALID_HANDLE_VALUE) {
    *reason = "no device information list (" + std::to_string(GetLastError()) + ")";
    return false;
  }
  staleDevice = SP_DEVINFO_DATA{};
  staleDevice.cbSize = sizeof staleDevice;
  if (!SetupDiCreateDeviceInfoA(staleDevices, "EZRCONTRACTSTALE", &kStaleSetupClass, nullptr,
                                nullptr, DICD_GENERATE_ID, &staleDevice) ||
      !SetupDiRegisterDeviceInfo(staleDevices, &staleDevice, 0, nullptr, nullptr, nullptr)) {
    *reason = "no device could be registered here (" + std::to_string(GetLastError()) + ")";
    return false;
  }
  staleRegistered = true;
  SP_DEVICE_INTERFACE_DATA iface{};
  iface.cbSize = sizeof iface;
  if (!SetupDiCreateDeviceInterfaceA(staleDevices, &staleDevice, &kStaleInterface, nullptr, 0,
                                     &iface)) {
    *reason = "no interface could be registered (" + std::to_string(GetLastError()) + ")";
    return false;
  }
  std::memcpy(interfaceClass, &kStaleInterface, sizeof kStaleInterface);
  return true;
}

void removeStaleInterface() {
  if (staleRegistered) SetupDiRemoveDevice(staleDevices, &staleDevice);
  staleRegistered = false;
  if (staleDevices != INVALID_HANDLE_VALUE) SetupDiDestroyDeviceInfoList(staleDevices);
  staleDevices = INVALID_HANDLE_VALUE;
}

std::string openablePath() {
  const std::string path = tempPath("ezr-contract-open.bin");
  const HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_TEMPORARY, nullptr);
  if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
  return path;
}

std::uint32_t currentProcessor() { return GetCurrentProcessorNumber() + 1; }

bool failEventCreation(std::string* reason) {
  *reason =
      "the real CreateEventA, under Wine as on Windows, gives no way to make it fail on "
      "request: its failure path is proven on the emulated machine only";
  return false;
}

bool startsOnItsStarter(std::string* reason) {
  *reason =
      "Windows starts a thread that has no affinity of its own on any processor of the "
      "process";
  return false;
}

bool failThreadCreation(std::string* reason) {
  *reason = "Windows cannot be made to refuse CreateThread on request";
  return false;
}

void giveLeafZero() {}  // the real processor answers

}  // namespace contract
