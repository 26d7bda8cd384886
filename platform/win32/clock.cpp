// Pauses and the monotonic clock.
#include "platform/win32/win32.h"

namespace platform {

void pause(std::uint32_t ms) { Sleep(ms); }

std::uint64_t clockMs() { return GetTickCount64(); }

}  // namespace platform
