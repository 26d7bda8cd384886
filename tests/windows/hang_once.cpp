// hang_once MARKER: the first run (no MARKER yet) writes MARKER and then
// spins without a call to the system, for ever; a later run adds a line to
// MARKER and ends with status 0. For the tests of the Wine runner.
#include <cstdio>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::printf("usage: hang_once MARKER\n");
    return 2;
  }
  std::FILE* seen = std::fopen(argv[1], "r");
  const bool first = seen == nullptr;
  if (seen != nullptr) std::fclose(seen);
  std::FILE* marker = std::fopen(argv[1], "a");
  if (marker == nullptr) return 3;
  std::fputs(first ? "hung\n" : "ended\n", marker);
  std::fclose(marker);
  std::printf("%s\n", first ? "hanging" : "ending");
  std::fflush(stdout);
  if (!first) return 0;
  volatile unsigned long spins = 0;
  for (;;) {
    spins = spins + 1;
  }
}
