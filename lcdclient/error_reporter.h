// The report of a failed LCD manager call during start-up or shutdown.
#pragma once

#include <cstdint>

// Shown in place of the system's text when it has none for the code.
constexpr const char* kNoSystemText = "(no system text for this code)";

// Returns at once when `code` is 0. Otherwise writes
// "<label>: error 0x<code> occurred:\n<system text>\n" and
// "press enter to exit\n" to standard output, waits for one character and
// ends the process with status 1.
void reportLcdFailure(std::uint32_t code, const char* label);
