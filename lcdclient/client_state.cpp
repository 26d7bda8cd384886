/*
 * Holds the one client state object; resetting unloads first, because zeroing would lose the
 * module handle.
 */
#include "lcdclient/client_state.h"

#include "lcdclient/server_loader.h"

LcdClientState lcdClientState{};

void resetLcdClientState() {
  unloadServer();
  lcdClientState = LcdClientState{};
}
