#include "app/process_state.h"

#include "cpu/processor_info.h"
#include "lcd/drawing.h"
#include "lcdclient/client_state.h"

// Each library's reset sits beside its state; a state added to the logic adds
// its reset here.
void resetProcessState() {
  resetLcdClientState();
  resetScrollPosition();
  resetCodeTableChoice();
}
