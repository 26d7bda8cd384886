// hang_once MARKER: the first run (no MARKER yet) writes MARKER and then
// spins without a call to the system, for ever; a later run adds a line to
// MARKER and ends with status 0.
// hang_once MARKER SECONDS: adds "waiting" to MARKER, waits SECONDS, adds
// "waited" and ends with status 0 (a run that goes on beside another's).
// For the tests of the Wine runner.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace {

bool note(const char* marker, const char* line) {
  std::FILE* file = std::fopen(marker, "a");
  if (file == nullptr) return false;
  std::fputs(line, file);
  std::fclose(file);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) {
    std::printf("usage: hang_once MARKER [SECONDS]\n");
    return 2;
  }
  if (argc == 3) {
    if (!note(argv[1], "waiting\n")) return 3;
    std::this_thread::sleep_for(std::chrono::seconds(std::atoi(argv[2])));
    if (!note(argv[1], "waited\n")) return 3;
    std::printf("waited\n");
    return 0;
  }
  std::FILE* seen = std::fopen(argv[1], "r");
  const bool first = seen == nullptr;
  if (seen != nullptr) std::fclose(seen);
  if (!note(argv[1], first ? "hung\n" : "ended\n")) return 3;
  std::printf("%s\n", first ? "hanging" : "ending");
  std::fflush(stdout);
  if (!first) return 0;
  volatile unsigned long spins = 0;
  for (;;) {
    spins = spins + 1;
  }
}
