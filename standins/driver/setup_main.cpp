// ezrtools-setup: puts the test driver into a Wine prefix and talks to its
// Parameters, for test scripts.
//   ezrtools-setup install DRIVER.sys PROFILE   install, load the profile, start
//   ezrtools-setup profile PROFILE              replace the register values
//   ezrtools-setup log OUTFILE                  the request log, one line each
//   ezrtools-setup clear-log
//   ezrtools-setup logging on|off               whether the driver logs its requests
//   ezrtools-setup wait-interface SECONDS       until the driver opens (log cleared)
//   ezrtools-setup register-manager MODULE      MODULE becomes the LCD manager
//   ezrtools-setup unregister-manager           no LCD manager any more
//   ezrtools-setup hold                         waits until it is ended: the session
//                                               (and the driver) stays up meanwhile
// Windows paths throughout (Z:\... for Unix files). Exit status 0 on success.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "contracts/lcd_abi.h"
#include "machine_profile/profile_reader.h"
#include "standins/driver/driver_install.h"
#include "standins/driver/driver_parameters.h"
#include "standins/driver/manager_registration.h"

namespace {

int loadProfile(const char* file) {
  machine_profile::ProfileDescription profile;
  if (std::string error; !machine_profile::readProfileFile(file, &profile, &error)) {
    std::printf("%s\n", error.c_str());
    return 1;
  }
  if (std::uint32_t error = writeDriverProfile(profile); error != 0) {
    std::printf("writing the profile: error %u\n", error);
    return 1;
  }
  std::printf("profile %s: %zu msr, %zu pci values\n", file, profile.msrs.size(),
              profile.pci.size());
  return 0;
}

int writeLog(const char* file) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  if (!out) {
    std::printf("cannot write %s\n", file);
    return 1;
  }
  for (const auto& line : readDriverLog()) out << line << '\n';
  return out ? 0 : 1;
}

// SetupAPI lists the interface as soon as the registry says it is enabled,
// which stays so between sessions; only an open shows that the driver of
// this session is up. The open and its close are taken out of the log.
int waitForDriver(const char* seconds) {
  if (clearDriverLog() != 0) return 1;
  const long tenths = std::strtol(seconds, nullptr, 10) * 10;
  for (long i = 0; i <= tenths; ++i) {
    const std::string path = toolsDevicePath();
    HANDLE device = path.empty() ? INVALID_HANDLE_VALUE
                                 : CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                                               FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                               OPEN_EXISTING, 0, nullptr);
    if (device != INVALID_HANDLE_VALUE) {
      CloseHandle(device);
      if (!waitForSettledDriverLog(1)) {
        std::printf("the driver's log did not settle\n");
        return 1;
      }
      std::printf("driver up after %ld ms\n", i * 100);
      return clearDriverLog() == 0 ? 0 : 1;
    }
    Sleep(100);
  }
  std::printf("the driver did not come up\n");
  return 1;
}

int registerManager(const char* module) {
  if (std::uint32_t error = registerLcdManager(module); error != 0) {
    std::printf("registering %s as the LCD manager under HKLM\\%s: error %u\n", module,
                lcd_abi::kServerKey, error);
    return 1;
  }
  std::printf("LCD manager: %s\n", module);
  return 0;
}

int unregisterManager() {
  if (std::uint32_t error = unregisterLcdManager(); error != 0) {
    std::printf("removing HKLM\\%s: error %u\n", lcd_abi::kServerKey, error);
    return 1;
  }
  return 0;
}

int usage() {
  std::printf(
      "usage: ezrtools-setup install DRIVER.sys PROFILE | profile PROFILE | log OUTFILE |"
      " clear-log | logging on|off | wait-interface SECONDS | register-manager MODULE | "
      "unregister-manager | hold\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage();
  const std::string command = argv[1];
  if (command == "install" && argc == 4) {
    // The profile and a clean state first: the driver reads them at once.
    if (loadProfile(argv[3]) != 0) return 1;
    if (clearDriverLog() != 0 || setDriverLogging(true) != 0) return 1;
    if (installTestDriver(argv[2]) != 0) return 1;
    return clearDriverLog() == 0 ? 0 : 1;
  }
  if (command == "profile" && argc == 3) return loadProfile(argv[2]);
  if (command == "log" && argc == 3) return writeLog(argv[2]);
  if (command == "clear-log" && argc == 2) return clearDriverLog() == 0 ? 0 : 1;
  if (command == "logging" && argc == 3 &&
      (std::strcmp(argv[2], "on") == 0 || std::strcmp(argv[2], "off") == 0))
    return setDriverLogging(std::strcmp(argv[2], "on") == 0) == 0 ? 0 : 1;
  if (command == "wait-interface" && argc == 3) return waitForDriver(argv[2]);
  if (command == "register-manager" && argc == 3 && *argv[2] != '\0')
    return registerManager(argv[2]);
  if (command == "unregister-manager" && argc == 2) return unregisterManager();
  if (command == "hold" && argc == 2) {
    Sleep(INFINITE);
    return 0;
  }
  return usage();
}
