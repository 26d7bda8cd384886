#include "tests/support/fresh_machine.h"

namespace test_support {

emu::Machine& freshMachine() {
  emu::Machine& machine = emu::machine();
  machine.reset();
  machine.echoOut = false;
  return machine;
}

}  // namespace test_support
