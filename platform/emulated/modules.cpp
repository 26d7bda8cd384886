// Modules: shared libraries loaded for real with the host's dynamic loader.
#include <dlfcn.h>

#include "platform/emulated/internal.h"

namespace {

struct LoadedModule : emulated::detail::Object {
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
  return emulated::detail::addHandle(emulated::HandleKind::module, std::move(module));
}

void* findModuleEntry(Handle module, const char* name) {
  auto loaded = emulated::detail::find<LoadedModule>(module, emulated::HandleKind::module);
  if (!loaded || name == nullptr) return nullptr;
  void* entry = dlsym(loaded->library, name);
  const auto& filter = emulated::machine().onModuleEntry;
  return entry != nullptr && filter ? filter(name, entry) : entry;
}

void freeModule(Handle module) {
  std::shared_ptr<emulated::detail::Object> object;
  if (!emulated::detail::takeHandle(module, emulated::HandleKind::module, &object)) return;
  dlclose(static_cast<LoadedModule&>(*object).library);
}

}  // namespace platform
