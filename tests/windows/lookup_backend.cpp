// The real processor's side of the code table cases: its vendor is not the
// supported one, so identification chooses no table.
#include "tests/cpu/lookup_backend.h"

#include "cpu/processor_info.h"

namespace cpu_test {

void prepareLookups() { resetCodeTableChoice(); }

void endLookups() { resetCodeTableChoice(); }

}  // namespace cpu_test
