// The emulated machine's side of the code table cases.
#include "tests/cpu/lookup_host.h"

#include "cpu/processor_info.h"
#include "platform/emulated/machine.h"

namespace cpu_test {

void prepareLookups() {
  emu::machine().reset();
  emu::machine().echoOut = false;
  emu::machine().cpuidPresent = false;  // identification leaves every flag 0
  resetCodeTableChoice();
}

void endLookups() { resetCodeTableChoice(); }

}  // namespace cpu_test
