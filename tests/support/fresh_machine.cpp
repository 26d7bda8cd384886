/*
 * Hands tests the shared emulated machine after a reset, with echoing off.
 */
#include "tests/support/fresh_machine.h"

namespace test_support {

emulated::Machine& freshMachine() {
  emulated::Machine& machine = emulated::machine();
  machine.reset();
  machine.echoOut = false;
  return machine;
}

}  // namespace test_support
