// Memory blocks, counted, and refused on request.
#include <cstdlib>

#include "platform/emulated/internal.h"

namespace platform {

// Wraps malloc and free, counting blocks both ways; the allocation fail point yields nullptr,
// uncounted.
void* allocateMemory(std::size_t size) {
  emulated::Machine& m = emulated::machine();
  if (m.fails(emulated::FailPoint::allocation)) return nullptr;
  // malloc(0) may return null, which callers would take for failure.
  void* block = std::malloc(size == 0 ? 1 : size);
  if (block != nullptr) ++m.impl().blocksAllocated;
  return block;
}

void freeMemory(void* block) {
  if (block == nullptr) return;
  ++emulated::machine().impl().blocksFreed;
  std::free(block);
}

}  // namespace platform
