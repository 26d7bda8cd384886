#!/usr/bin/env bash
# Each benchmark of refresh_bench against its floor, from one run: REPETITIONS runs of
# every benchmark (default 9), interleaved in random order so that a busy spell of the
# machine falls on all of them alike; each median over the median of its floor from the
# same run. Composing a screen and copying its frame into the update's record is held to
# the frame floor (a frame's memset and that copy), a clocks refresh to the reading floor
# (one probe thread as a link reading runs it: created, pinned, started, waited for,
# closed). Also prints the voluntary context switches per iteration ("vcsw", median) where
# a benchmark counts them.
# Usage: bench/refresh_ratios.sh [REPETITIONS] [MIN_TIME_S]   (after building native-release)
set -euo pipefail
cd "$(dirname "$0")/.."

repetitions=${1:-9}
min_time=${2:-0.5}
bench=build/native-release/bench/refresh_bench
[ -x "$bench" ] ||
  { echo "build first: cmake --preset native-release && cmake --build --preset native-release" >&2; exit 2; }

out=$(mktemp)
trap 'rm -f "$out"' EXIT
"$bench" --benchmark_repetitions="$repetitions" --benchmark_enable_random_interleaving=true \
  --benchmark_min_time="$min_time" --benchmark_report_aggregates_only=true \
  --benchmark_format=json >"$out"
python3 - "$out" <<'EOF'
import json, sys

FLOORS = {  # benchmark (without its aggregate suffix) -> its floor
    "BM_ComposeTitle": "BM_FrameFloor",
    "BM_ComposeProcessor/textOffset:0": "BM_FrameFloor",
    "BM_ComposeProcessor/textOffset:40": "BM_FrameFloor",
    "BM_ComposeClocks": "BM_FrameFloor",
    "BM_ScreenRefresh/entryWord:4/real_time": "BM_ReadingFloor/real_time",
}

report = json.load(open(sys.argv[1]))
medians = {}
for run in report["benchmarks"]:
    if run.get("run_type") == "aggregate" and run.get("aggregate_name") == "median":
        if run.get("error_occurred"):
            sys.exit(f"{run['run_name']}: {run.get('error_message', 'failed')}")
        # A benchmark timed by the clock on the wall is named so; the others by processor time.
        key = "real_time" if run["run_name"].endswith("/real_time") else "cpu_time"
        medians[run["run_name"]] = (run[key], run["time_unit"], run.get("vcsw"))
context = report["context"]
load = ", ".join(f"{x:.1f}" for x in context.get("load_avg", []))
print(f"{context['num_cpus']} processors, load average {load}; "
      f"medians of {report['benchmarks'][0].get('repetitions', '?')} repetitions")
ORDER = ["BM_FrameFloor", "BM_Compose", "BM_ReadingFloor", "BM_ScreenRefresh"]
def order(name):
    return next(i for i, prefix in enumerate(ORDER + [""]) if name.startswith(prefix)), name
for name in sorted(medians, key=order):
    time, unit, vcsw = medians[name]
    line = f"{name:42} {time:12.1f} {unit}"
    floor = FLOORS.get(name)
    if floor is not None:
        if floor not in medians or medians[floor][1] != unit:
            sys.exit(f"{name}: no median of its floor {floor} in the same unit")
        line += f"   {time / medians[floor][0]:5.2f} x {floor}"
    if vcsw is not None:
        line += f"   vcsw {vcsw:.2f}"
    print(line)
EOF
