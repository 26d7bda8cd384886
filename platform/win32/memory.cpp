// Memory blocks from the C runtime's heap.
#include <cstdlib>

#include "platform/platform.h"

namespace platform {

void* allocateMemory(std::size_t size) { return std::malloc(size); }

void freeMemory(void* block) { std::free(block); }

}  // namespace platform
