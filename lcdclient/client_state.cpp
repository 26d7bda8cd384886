/*
 * Holds the single state object through which the server loader and the client calls cooperate.
 */
#include "lcdclient/client_state.h"

LcdClientState lcdClientState{};
