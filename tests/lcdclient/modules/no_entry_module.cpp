// A module that is no LCD manager: it exports something, but no "GetInterface".
#include <cstdint>

extern "C" __attribute__((visibility("default"))) std::uint32_t GetInterfaces(std::uint32_t) {
  return 0;
}
