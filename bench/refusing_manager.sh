#!/usr/bin/env bash
# What a manager that refuses connections costs: runs the simulator (real time,
# headless) against bench/refusing_manager.cpp, which is down from the second
# frame on for SECONDS (default 10), and prints the processor time the
# simulator used as a share of one core (from wait4, in microseconds).
# With "updates" as the second argument the manager accepts every connect but
# fails every update on the clocks screen instead, and counts the connects.
# Usage: bench/refusing_manager.sh [SECONDS] [updates]   (after building native-release)
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-10}
fail_updates=0
[ "${2:-}" = updates ] && fail_updates=1
build=build/native-release
sim=$build/simulator/lcd-sim
module=$build/bench/librefusing_manager.so
[ -x "$sim" ] && [ -f "$module" ] ||
  { echo "build first: cmake --preset native-release && cmake --build --preset native-release" >&2; exit 2; }

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
# Half a second more than the refusal, so that the manager is seen coming back.
EZR_FAIL_UPDATES=$fail_updates EZR_REFUSE_MS=$((seconds * 1000)) python3 - "$sim" "$module" $((seconds * 1000 + 500)) "$out" <<'EOF'
import os, subprocess, sys, time
sim, module, duration, out = sys.argv[1:]
start = time.monotonic()
with open(f"{out}/stdout", "w") as o, open(f"{out}/stderr", "w") as e:
    child = subprocess.Popen([sim, "--headless", "--lcd-manager", module, "--duration", duration],
                             stdin=subprocess.DEVNULL, stdout=o, stderr=e)
    # The simulator's own times, nothing of this script's.
    _, _, used = os.wait4(child.pid, 0)
wall = time.monotonic() - start
print(open(f"{out}/stderr").read(), end="")
print(f"user {used.ru_utime:.3f} s, system {used.ru_stime:.3f} s, wall {wall:.2f} s: "
      f"{100 * (used.ru_utime + used.ru_stime) / wall:.3f} % of a core")
EOF
