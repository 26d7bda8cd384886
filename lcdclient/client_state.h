// The client's process-wide state, all zero at start.
#pragma once

#include <cstddef>
#include <cstdint>

#include "contracts/lcd_abi.h"
#include "platform/platform.h"

constexpr std::size_t kServerPathSize = 260;

struct LcdClientState {
  std::uint32_t initialised;  // 1 from a kxLcdInit that loaded the server until kxLcdDeInit
  platform::Handle serverModule;
  const lcd_abi::LcdOperationTable* operations;
  char serverPath[kServerPathSize];
};

extern LcdClientState lcdClientState;

// Back to the state at the start of a process. A server module still loaded
// goes, as it would at a process's end, without a call to the manager.
void resetLcdClientState();
