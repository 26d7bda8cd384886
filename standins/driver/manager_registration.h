// The LCD manager's registration in the current prefix: the key its client
// looks up, with the server module's path as the key's default value.
#pragma once

#include <cstdint>
#include <string>

// 0 or a system error code.
std::uint32_t registerLcdManager(const std::string& modulePath);
// Removes the key; 0 also when there was none.
std::uint32_t unregisterLcdManager();
