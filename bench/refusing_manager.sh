#!/usr/bin/env bash
# What a manager that refuses connections costs: runs the simulator (real time,
# headless) against bench/refusing_manager.cpp, which is down from the second
# frame on for SECONDS (default 10), and prints the processor time the
# simulator used as a share of one core.
# Usage: bench/refusing_manager.sh [SECONDS]   (after building native-release)
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-10}
build=build/native-release
sim=$build/tools/lcd-sim
module=$build/bench/librefusing_manager.so
[ -x "$sim" ] && [ -f "$module" ] ||
  { echo "build first: cmake --preset native-release && cmake --build --preset native-release" >&2; exit 2; }

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
# Half a second more than the refusal, so that the manager is seen coming back.
EZR_REFUSE_MS=$((seconds * 1000)) /usr/bin/time -f '%U %S %e' -o "$out/time" \
  "$sim" --headless --lcd-manager "$module" --duration $((seconds * 1000 + 500)) \
  >"$out/stdout" 2>"$out/stderr"
read -r user sys wall <"$out/time"
cat "$out/stderr"
awk -v u="$user" -v s="$sys" -v w="$wall" \
  'BEGIN { printf "user %.2f s, system %.2f s, wall %.2f s: %.2f %% of a core\n", u, s, w, 100 * (u + s) / w }'
