// Run-time module loading.
#include "platform/win32/win32.h"

namespace platform {

Handle loadModule(const char* path) { return reinterpret_cast<Handle>(LoadLibraryA(path)); }

void* findModuleEntry(Handle module, const char* name) {
  // FARPROC is a generic function pointer; the caller knows the entry's type.
  return reinterpret_cast<void*>(GetProcAddress(reinterpret_cast<HMODULE>(module), name));
}

void freeModule(Handle module) { FreeLibrary(reinterpret_cast<HMODULE>(module)); }

}  // namespace platform
