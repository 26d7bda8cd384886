// What the key probe module (key_probe_module.cpp) saw of the key the LCD
// manager client held while it loaded the module.
#pragma once

#include <cstdint>

struct KeyProbeResult {
  std::uint32_t keysFound = 0;      // handles whose default value names the module
  std::uint32_t grantedAccess = 0;  // of the last one found
  std::uint32_t writeResult = 0;    // RegSetValueExA through it
};

using KeyProbeResultFn = const KeyProbeResult* (*)();
inline constexpr const char* kKeyProbeResultName = "EzrKeyProbeResult";
