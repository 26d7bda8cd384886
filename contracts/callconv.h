// Calling conventions of entries that cross a module or thread boundary.
// On 32-bit x86 Windows the system's entries use stdcall; every other target
// has a single convention.
#pragma once

#if defined(_WIN32) && defined(__i386__)
#define EZR_WINAPI __attribute__((stdcall))
#else
#define EZR_WINAPI
#endif
