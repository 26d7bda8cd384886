// The Windows headers as this backend uses them, and the conversions between
// the seam's opaque handles and the system's.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
// SetupAPI builds on the base types above.
#include <setupapi.h>

#include "platform/platform.h"

namespace platform::win32 {

inline HANDLE toHandle(Handle handle) { return reinterpret_cast<HANDLE>(handle); }

inline Handle fromHandle(HANDLE handle) { return reinterpret_cast<Handle>(handle); }

// For calls that report failure as INVALID_HANDLE_VALUE: the seam says 0.
inline Handle fromFileHandle(HANDLE handle) {
  return handle == INVALID_HANDLE_VALUE ? kNoHandle : fromHandle(handle);
}

}  // namespace platform::win32
