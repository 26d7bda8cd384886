// Every test starts from a fresh emulated machine that echoes nothing.
#pragma once

#include "tests/support/fresh_machine.h"

using EmulatedTest = test_support::FreshMachineTest<>;
