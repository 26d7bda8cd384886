// A system function's entry made to jump to a replacement of the test's own,
// for as long as the patch lives, so that a test sees (or changes) what a
// call through the backend asks, however the backend reaches the function.
// The original is never called while patched.
#pragma once

#include <windows.h>

#include <cstdint>
#include <cstring>

class EntryPatch {
 public:
  // `module` is loaded if it is not yet; nothing is patched when it has no `name`.
  EntryPatch(const char* module, const char* name, const void* replacement) {
    entry_ = reinterpret_cast<std::uint8_t*>(
        reinterpret_cast<void*>(GetProcAddress(LoadLibraryA(module), name)));
    if (entry_ == nullptr) return;
    std::uint8_t jump[kJumpSize];
#if defined(_WIN64)
    // jmp [rip+0], then the absolute address.
    const std::uint8_t head[6] = {0xFF, 0x25, 0, 0, 0, 0};
    const auto target = reinterpret_cast<std::uint64_t>(replacement);
    std::memcpy(jump, head, sizeof head);
    std::memcpy(jump + sizeof head, &target, sizeof target);
#else
    // jmp rel32
    const auto relative = static_cast<std::int32_t>(reinterpret_cast<std::intptr_t>(replacement) -
                                                    reinterpret_cast<std::intptr_t>(entry_ + 5));
    jump[0] = 0xE9;
    std::memcpy(jump + 1, &relative, sizeof relative);
#endif
    std::memcpy(saved_, entry_, kJumpSize);
    installed_ = write(jump);
  }
  ~EntryPatch() {
    if (installed_) write(saved_);
  }
  EntryPatch(const EntryPatch&) = delete;
  EntryPatch& operator=(const EntryPatch&) = delete;

  bool installed() const { return installed_; }

 private:
#if defined(_WIN64)
  static constexpr std::size_t kJumpSize = 14;
#else
  static constexpr std::size_t kJumpSize = 5;
#endif

  bool write(const std::uint8_t* bytes) {
    DWORD before = 0;
    if (!VirtualProtect(entry_, kJumpSize, PAGE_EXECUTE_READWRITE, &before)) return false;
    std::memcpy(entry_, bytes, kJumpSize);
    DWORD ignored = 0;
    VirtualProtect(entry_, kJumpSize, before, &ignored);
    FlushInstructionCache(GetCurrentProcess(), entry_, kJumpSize);
    return true;
  }

  std::uint8_t* entry_ = nullptr;
  std::uint8_t saved_[kJumpSize] = {};
  bool installed_ = false;
};
