// Finding the LCD manager's server module through the registry, loading it
// and taking its operation table.
#pragma once

#include "contracts/lcd_abi.h"

using lcd_abi::kServerKey;

// Fills serverPath, serverModule and operations; on failure leaves no module
// loaded and no key open. A table with an empty entry in any slot we call
// fails like no table. A table shorter than ten slots cannot be told from a
// bare address: its missing entries are whatever memory follows it.
bool loadServer();
// Frees the module if one is loaded; clears the table in every case.
void unloadServer();
