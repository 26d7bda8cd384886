// The CPU suites' fixture: a fresh emulated machine, with no code table chosen
// before or after the test.
#pragma once

#include <gtest/gtest.h>

#include "cpu/code_tables.h"
#include "tests/support/fresh_machine.h"
#include "tests/support/processor_builder.h"

namespace cpu_test {

template <class Base = ::testing::Test>
class FreshMachine : public test_support::FreshMachineTest<Base> {
 protected:
  void SetUp() override {
    test_support::FreshMachineTest<Base>::SetUp();
    resetCodeTableChoice();
  }
  void TearDown() override {
    resetCodeTableChoice();
    test_support::FreshMachineTest<Base>::TearDown();
  }
};

}  // namespace cpu_test
