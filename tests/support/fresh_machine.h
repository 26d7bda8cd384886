// Every test of the emulated machine starts from a fresh one.
#pragma once

#include <gtest/gtest.h>

#include "platform/emulated/machine.h"

namespace test_support {

// The process-wide emulated machine, reset, echoing nothing of what the
// program writes to its standard output.
emulated::Machine& freshMachine();

// A test on a fresh machine, reset again after it. Base: ::testing::Test or
// a ::testing::TestWithParam.
template <class Base = ::testing::Test>
class FreshMachineTest : public Base {
 protected:
  void SetUp() override { freshMachine(); }
  void TearDown() override { emulated::machine().reset(); }
  emulated::Machine& m = emulated::machine();
};

}  // namespace test_support
