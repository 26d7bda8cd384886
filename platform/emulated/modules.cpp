// Modules: shared libraries loaded for real with the host's dynamic loader.
#include <dlfcn.h>

#include "platform/emulated/internal.h"

namespace {

struct LoadedModule : emu::detail::Object {
  void* library = nullptr;
  ~LoadedModule() override {
    // Only freeModule unloads; a module forgotten by a reset stays loaded, as
    // code of it may still be referenced.
  }
};

}  // namespace

namespace platform {

Handle loadModule(const char* path) {
  if (path == nullptr || *path == '\0') return kNoHandle;
  void* library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) return kNoHandle;
  auto module = std::make_shared<LoadedModule>();
  module->library = library;
  return emu::detail::addHandle(emu::HandleKind::module, std::move(module));
}

void* findModuleEntry(Handle module, const char* name) {
  auto loaded = emu::detail::find<LoadedModule>(module, emu::HandleKind::module);
  if (!loaded || name == nullptr) return nullptr;
  return dlsym(loaded->library, name);
}

void freeModule(Handle module) {
  std::shared_ptr<emu::detail::Object> object;
  if (!emu::detail::takeHandle(module, emu::HandleKind::module, &object)) return;
  dlclose(static_cast<LoadedModule&>(*object).library);
}

}  // namespace platform
