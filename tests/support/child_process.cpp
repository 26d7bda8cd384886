#include "tests/support/child_process.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace {

bool inChild = false;
std::string atExitPath;
std::function<std::string()> atExitReport;

void saveAtExit() {
  if (atExitReport) std::ofstream(atExitPath, std::ios::binary) << atExitReport();
}

std::string tempFile() {
  char path[] = "/tmp/ezr-child-XXXXXX";
  const int fd = mkstemp(path);
  if (fd >= 0) close(fd);
  return path;
}

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  std::remove(path.c_str());
  return text.str();
}

}  // namespace

// The leak checker's own hook: a child ends in the middle of its parent's
// test, among objects that the parent still owns.
extern "C" int __lsan_is_turned_off() { return inChild ? 1 : 0; }

ChildOutcome runInChild(const std::function<void()>& body,
                        const std::function<std::string()>& atExit) {
  const std::string outPath = tempFile();
  const std::string errPath = tempFile();
  atExitPath = tempFile();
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
    std::atexit(saveAtExit);
    body();
    std::exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ChildOutcome outcome;
  outcome.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  outcome.out = slurp(outPath);
  outcome.err = slurp(errPath);
  outcome.atExit = slurp(atExitPath);
  return outcome;
}
