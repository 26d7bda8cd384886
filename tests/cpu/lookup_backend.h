// Where the code table cases run: the native suite on the emulated machine,
// the Windows suites on the real processor under Wine (x87 arithmetic in the
// 32-bit build is where a rule in float would round otherwise). Each suite
// provides these two.
#pragma once

namespace cpu_test {

// Before a lookup case: no table chosen, and an identification that finds no
// supported processor (so that it chooses none either).
void prepareLookups();
// After it: no table chosen.
void endLookups();

}  // namespace cpu_test
