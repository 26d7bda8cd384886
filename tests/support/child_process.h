// Runs a piece of a test in a child process, with its standard output and
// standard error caught apart, for code that ends its process.
#pragma once

#include <functional>
#include <string>

struct ChildOutcome {
  int exitStatus = -1;  // -1: ended by a signal
  std::string out;      // what reached the standard output (file descriptor 1)
  std::string err;      // what reached the standard error (file descriptor 2)
  std::string atExit;   // what the child's `atExit` gave when it ended
};

// Forks; the child runs `body` on the emulated machine as the parent left it,
// then exits with 0 if `body` returns. However the child ends through exit(),
// `atExit` (when given) tells the parent what the test wants to know of it.
ChildOutcome runInChild(const std::function<void()>& body,
                        const std::function<std::string()>& atExit = {});
