// Every test starts from a fresh emulated machine that echoes nothing.
#pragma once

#include <gtest/gtest.h>

#include "platform/emulated/machine.h"

class EmulatedTest : public ::testing::Test {
 protected:
  void SetUp() override {
    emu::machine().reset();
    emu::machine().echoOut = false;
  }
  void TearDown() override { emu::machine().reset(); }
  emu::Machine& m = emu::machine();
};
