#include "standins/driver/driver_install.h"

// clang-format off
#include <windows.h>
#include <setupapi.h>
// clang-format on

#include <cstdio>
#include <cstring>

#include "contracts/driver_requests.h"
#include "standins/driver/driver_parameters.h"

namespace {

const GUID kToolsInterface = {EZR_TOOLS_INTERFACE_CLASS_FIELDS};
// A setup class of our own for the root device.
const GUID kTestDeviceClass = {
    0x6D3F1E52, 0x8C0B, 0x4B7A, {0x9E, 0x21, 0x5A, 0x7C, 0x0D, 0x4E, 0x3B, 0x19}};
constexpr const char* kDeviceId = "ROOT\\EZRTOOLS\\0000";
// Hardware ids are a list: two NULs at the end.
constexpr char kHardwareIds[] = "root\\ezrtools\0";
// Wine's private service control: enumerate root devices again.
constexpr DWORD kRescanRootDevices = 128;

struct ServiceHandle {
  SC_HANDLE handle = nullptr;
  ~ServiceHandle() {
    if (handle) CloseServiceHandle(handle);
  }
};

std::uint32_t copyDriverFile(const std::string& source, std::string& installed) {
  char system[MAX_PATH];
  if (GetSystemDirectoryA(system, sizeof system) == 0) return GetLastError();
  installed = std::string(system) + "\\drivers\\ezrtools.sys";
  if (!CopyFileA(source.c_str(), installed.c_str(), FALSE)) return GetLastError();
  return ERROR_SUCCESS;
}

std::uint32_t createService(SC_HANDLE manager, const std::string& binary, ServiceHandle& service) {
  service.handle =
      CreateServiceA(manager, kTestDriverService, "EZRTools test driver", SERVICE_ALL_ACCESS,
                     SERVICE_KERNEL_DRIVER, SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL,
                     binary.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr);
  if (service.handle) return ERROR_SUCCESS;
  if (GetLastError() != ERROR_SERVICE_EXISTS) return GetLastError();
  service.handle = OpenServiceA(manager, kTestDriverService, SERVICE_ALL_ACCESS);
  return service.handle ? ERROR_SUCCESS : GetLastError();
}

std::uint32_t createRootDevice() {
  HDEVINFO set = SetupDiCreateDeviceInfoList(&kTestDeviceClass, nullptr);
  if (set == INVALID_HANDLE_VALUE) return GetLastError();
  SP_DEVINFO_DATA device{};
  device.cbSize = sizeof device;
  std::uint32_t result = ERROR_SUCCESS;
  if (!SetupDiCreateDeviceInfoA(set, kDeviceId, &kTestDeviceClass, nullptr, nullptr, 0, &device)) {
    result = GetLastError();
    // A second install in the same prefix keeps the device it made before.
    if (result == ERROR_DEVINST_ALREADY_EXISTS) result = ERROR_SUCCESS;
  } else if (!SetupDiSetDeviceRegistryPropertyA(set, &device, SPDRP_HARDWAREID,
                                                reinterpret_cast<const BYTE*>(kHardwareIds),
                                                sizeof kHardwareIds) ||
             !SetupDiSetDeviceRegistryPropertyA(
                 set, &device, SPDRP_SERVICE, reinterpret_cast<const BYTE*>(kTestDriverService),
                 static_cast<DWORD>(std::strlen(kTestDriverService) + 1)) ||
             !SetupDiCallClassInstaller(DIF_REGISTERDEVICE, set, &device)) {
    result = GetLastError();
  }
  SetupDiDestroyDeviceInfoList(set);
  return result;
}

// The service manager of a fresh prefix may still be busy: retry a while.
std::uint32_t startService(SC_HANDLE service) {
  DWORD error = ERROR_SUCCESS;
  for (int attempt = 0; attempt < 100; ++attempt) {
    if (StartServiceA(service, 0, nullptr)) return ERROR_SUCCESS;
    error = GetLastError();
    if (error == ERROR_SERVICE_ALREADY_RUNNING) {
      SERVICE_STATUS status;
      ControlService(service, kRescanRootDevices, &status);
      return ERROR_SUCCESS;
    }
    std::printf("StartService: error %lu, retrying\n", error);
    std::fflush(stdout);
    Sleep(200);
  }
  return error;
}

}  // namespace

std::string toolsDevicePath() {
  HDEVINFO set = SetupDiGetClassDevsA(&kToolsInterface, nullptr, nullptr,
                                      DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
  if (set == INVALID_HANDLE_VALUE) return {};
  std::string path;
  SP_DEVICE_INTERFACE_DATA data{};
  data.cbSize = sizeof data;
  if (SetupDiEnumDeviceInterfaces(set, nullptr, &kToolsInterface, 0, &data)) {
    DWORD required = 0;
    SetupDiGetDeviceInterfaceDetailA(set, &data, nullptr, 0, &required, nullptr);
    std::string buffer(required + sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A), '\0');
    auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_A*>(buffer.data());
    detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A);
    if (SetupDiGetDeviceInterfaceDetailA(set, &data, detail, required, nullptr, nullptr))
      path = detail->DevicePath;
  }
  SetupDiDestroyDeviceInfoList(set);
  return path;
}

std::uint32_t installTestDriver(const std::string& driverFile) {
  std::string binary;
  if (std::uint32_t error = copyDriverFile(driverFile, binary); error != ERROR_SUCCESS) {
    std::printf("copying %s: error %u\n", driverFile.c_str(), error);
    return error;
  }

  SC_HANDLE manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
  if (!manager) return GetLastError();
  ServiceHandle service;
  std::uint32_t error = createService(manager, binary, service);
  CloseServiceHandle(manager);
  if (error != ERROR_SUCCESS) {
    std::printf("CreateService: error %u\n", error);
    return error;
  }
  if (error = createRootDevice(); error != ERROR_SUCCESS) {
    std::printf("root device: error %u\n", error);
    return error;
  }
  if (error = startService(service.handle); error != ERROR_SUCCESS) {
    std::printf("StartService: gave up, error %u\n", error);
    return error;
  }

  for (int attempt = 0; attempt < 200; ++attempt) {
    const std::string path = toolsDevicePath();
    if (!path.empty()) {
      std::printf("interface present: %s (after %d ms)\n", path.c_str(), attempt * 100);
      return ERROR_SUCCESS;
    }
    Sleep(100);
  }
  std::printf("the device interface did not appear\n");
  return ERROR_DEV_NOT_EXIST;
}
