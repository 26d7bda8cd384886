#include "lcdclient/server_loader.h"

#include <cstring>

#include "lcdclient/client_state.h"
#include "platform/platform.h"

namespace {

// The value's data is the path up to its first NUL. A value that fills the
// buffer without one cannot be a whole path: it is not read past the end.
bool readServerPath(platform::Handle key) {
  std::uint32_t size = kServerPathSize;
  if (platform::regQueryDefaultValue(key, lcdClientState.serverPath, &size) != 0) {
    return false;
  }
  if (size > kServerPathSize) {
    return false;
  }
  if (std::memchr(lcdClientState.serverPath, '\0', size) == nullptr) {
    if (size == kServerPathSize) {
      return false;
    }
    // A shorter value stored without its NUL ends where the value ends, not
    // where an earlier, longer path did.
    lcdClientState.serverPath[size] = '\0';
  }
  return true;
}

// A table with an empty entry in a slot we call is no manager: calling it
// would crash. Slot 2 is never called, so it may be empty.
bool tableIsUsable(const lcd_abi::LcdOperationTable& table) {
  return table.init != nullptr && table.deInit != nullptr && table.connect != nullptr &&
         table.disconnect != nullptr && table.enumerate != nullptr && table.open != nullptr &&
         table.close != nullptr && table.readSoftButtons != nullptr &&
         table.updateBitmap != nullptr;
}

}  // namespace

bool loadServer() {
  platform::Handle key = platform::kNoHandle;
  if (platform::regOpenLocalMachineKey(kServerKey, 0, platform::kKeyRead, &key) != 0) {
    return false;
  }
  if (!readServerPath(key)) {
    platform::regCloseKey(key);
    return false;
  }
  lcdClientState.serverModule = platform::loadModule(lcdClientState.serverPath);
  if (lcdClientState.serverModule == platform::kNoHandle) {
    platform::regCloseKey(key);
    return false;
  }
  void* entry = platform::findModuleEntry(lcdClientState.serverModule, lcd_abi::kGetInterfaceName);
  if (entry == nullptr) {
    unloadServer();
    platform::regCloseKey(key);
    return false;
  }
  auto getInterface = reinterpret_cast<lcd_abi::GetInterfaceFn>(entry);
  lcdClientState.operations = getInterface(1);
  if (lcdClientState.operations == nullptr || !tableIsUsable(*lcdClientState.operations)) {
    unloadServer();
    platform::regCloseKey(key);
    return false;
  }
  platform::regCloseKey(key);
  return true;
}

void unloadServer() {
  if (lcdClientState.serverModule != platform::kNoHandle) {
    platform::freeModule(lcdClientState.serverModule);
    lcdClientState.serverModule = platform::kNoHandle;
  }
  lcdClientState.operations = nullptr;
}
