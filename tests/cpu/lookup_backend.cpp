// The emulated machine's side of the code table cases.
#include "tests/cpu/lookup_backend.h"

#include "cpu/processor_info.h"
#include "platform/emulated/machine.h"
#include "tests/support/fresh_machine.h"

namespace cpu_test {

void prepareLookups() {
  // Identification leaves every flag 0.
  test_support::freshMachine().cpuidPresent = false;
  resetCodeTableChoice();
}

void endLookups() { resetCodeTableChoice(); }

}  // namespace cpu_test
