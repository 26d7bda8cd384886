// What a fuzz target does when a property fails: says which one and aborts, so that both
// libFuzzer and the replay runner stop on that input.
#pragma once

#include <cstdio>
#include <cstdlib>

inline void fuzzCheck(bool holds, const char* property) {
  if (holds) return;
  std::fprintf(stderr, "fuzz property failed: %s\n", property);
  std::abort();
}
