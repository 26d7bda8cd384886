#!/usr/bin/env bash
# What the simulator costs, measured by running it (after building native-release):
#   idle   the title and processor screens in real time for SECONDS (default 20): the share
#          of one core used, and the wake-ups (voluntary context switches) per second;
#   memory maximum resident memory after 10,000 and after REFRESHES (default 1,000,000)
#          clocks refreshes in virtual time, and the time the long run took;
#   floor  the time of as many thread creates and joins on this machine, for comparison.
# Usage: bench/simulator_figures.sh [idle|memory|all] [SECONDS] [REFRESHES]
set -euo pipefail
cd "$(dirname "$0")/.."

what=${1:-all}
seconds=${2:-20}
refreshes=${3:-1000000}
build=build/native-release
sim=${SIM:-$build/simulator/lcd-sim}  # SIM: another build of the simulator
bench=$build/bench/refresh_bench
[ -x "$sim" ] && [ -x "$bench" ] ||
  { echo "build first: cmake --preset native-release && cmake --build --preset native-release" >&2; exit 2; }

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

timed() {  # label, then the simulator's options
  local label=$1
  shift
  /usr/bin/time -f '%U %S %e %M %w' -o "$out/time" "$sim" --headless "$@" >"$out/stdout" 2>"$out/stderr"
  read -r user sys wall rss wakeups <"$out/time"
  awk -v l="$label" -v u="$user" -v s="$sys" -v w="$wall" -v r="$rss" -v k="$wakeups" 'BEGIN {
    printf "%-34s wall %7.2f s  cpu %6.2f s (%.3f %% of a core)  max RSS %7d KB  wake-ups %d (%.1f/s)\n",
      l, w, u + s, 100 * (u + s) / w, r, k, k / w }'
}

if [ "$what" = idle ] || [ "$what" = all ]; then
  timed "title screen, real time" --duration $((seconds * 1000))
  timed "processor screen, real time" --duration $((seconds * 1000)) --buttons 8@0,0@50
fi
if [ "$what" = memory ] || [ "$what" = all ]; then
  # Word 4 on the title's first read: the clocks screen, which refreshes without pause.
  timed "10000 clocks refreshes, virtual" --virtual-time --refresh-ms 0 --buttons 4@0,0@1 \
    --until-frames 10001
  timed "$refreshes clocks refreshes, virtual" --virtual-time --refresh-ms 0 --buttons 4@0,0@1 \
    --until-frames $((refreshes + 1))
  "$bench" --benchmark_filter='BM_ThreadFloor/' --benchmark_min_time=2 \
    --benchmark_format=csv 2>/dev/null | awk -F, -v n="$refreshes" '/ThreadFloor/ {
      printf "%-34s %7.2f s (%.1f us each)\n", n " thread creates and joins", $3 * n / 1e9, $3 / 1e3 }'
fi
