// The memory clock of one node, read from its northbridge.
#pragma once

#include <cstdint>

#include "northbridge/register_reading.h"

// Node `node` (from 1) is PCI device 23 + node on bus 0. Opens a driver handle
// of its own for the reading and closes it before returning.
RegisterReading readMemoryClock(std::int32_t node);
