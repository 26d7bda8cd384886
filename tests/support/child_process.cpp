/*
 * Forks, points the child's descriptors 1 and 2 at temporary files, runs the body there, and gives
 * the parent the child's exit status and captured text after waitpid. The report crosses over in a
 * third file, written by an atexit handler.
 */
#include "tests/support/child_process.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "tests/support/temp_file.h"

namespace {

bool inChild = false;
std::string atExitPath;
std::function<std::string()> atExitReport;

void saveAtExit() {
  if (atExitReport) std::ofstream(atExitPath, std::ios::binary) << atExitReport();
}

}  // namespace

// The leak checker's own hook: a child ends in the middle of its parent's
// test, among objects that the parent still owns.
extern "C" int __lsan_is_turned_off() { return inChild ? 1 : 0; }

ChildOutcome runInChild(const std::function<void()>& body,
                        const std::function<std::string()>& atExit) {
  const std::string outPath = newTempFile();
  const std::string errPath = newTempFile();
  atExitPath = newTempFile();
  // Buffered stdio text would otherwise be copied by fork and could be written by both processes.
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    inChild = true;
    const int out = open(outPath.c_str(), O_WRONLY | O_TRUNC);
    const int err = open(errPath.c_str(), O_WRONLY | O_TRUNC);
    if (out < 0 || err < 0) _exit(120);
    dup2(out, 1);
    dup2(err, 2);
    atExitReport = atExit;
    // Handlers run in reverse order of registration, so this one runs after those that body
    // registers.
    std::atexit(saveAtExit);
    body();
    std::exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ChildOutcome outcome;
  outcome.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  outcome.out = takeTempFile(outPath);
  outcome.err = takeTempFile(errPath);
  outcome.atExit = takeTempFile(atExitPath);
  return outcome;
}
