// The number of handles this process holds, as the system's handle table
// lists them. Wine 8 answers GetProcessHandleCount with 0 whatever is open,
// so leak checks that rely on it can never fail there; the system-wide table
// is kept for real.
#pragma once

// -1 when the table cannot be read.
long processHandleCount();
