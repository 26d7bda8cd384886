#!/usr/bin/env bash
# Builds the libFuzzer targets (the fuzz preset, in build/fuzz) and runs each for SECONDS
# (default 20) on a scratch copy of its seed corpus; the seeds in fuzz/corpus stay as they are.
# Naming targets (profile, drawing, applet) runs only those: fuzz/run.sh 600 applet.
# Exits non-zero when a fuzzer finds a crash, a hang or a failed property; the input that
# did it is left in build/fuzz/findings/TARGET/.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-20}
case $seconds in
  '' | *[!0-9]*) echo "usage: fuzz/run.sh [SECONDS [TARGET...]]" >&2; exit 2 ;;
esac
shift || true
all_targets=(profile drawing applet)
if [ $# -gt 0 ]; then targets=("$@"); else targets=("${all_targets[@]}"); fi
for target in "${targets[@]}"; do
  case " ${all_targets[*]} " in
    *" $target "*) ;;
    *) echo "fuzz/run.sh: no target '$target' (${all_targets[*]})" >&2; exit 2 ;;
  esac
done
command -v clang++ >/dev/null || { echo "fuzz/run.sh: clang++ is missing (apt-get install clang libclang-rt-14-dev)" >&2; exit 2; }

build=build/fuzz  # the fuzz preset's build
mkdir -p "$build"
cmake --preset fuzz >"$build/configure.log" 2>&1 || { cat "$build/configure.log" >&2; exit 2; }
cmake --build --preset fuzz --target "${targets[@]/#/fuzz_}" >"$build/build.log" 2>&1 ||
  { tail -n 40 "$build/build.log" >&2; exit 2; }

pids=()
for target in "${targets[@]}"; do
  work=$build/run/$target
  rm -rf "$work" "$build/findings/$target"
  mkdir -p "$work/corpus" "$build/findings/$target"
  cp fuzz/corpus/"$target"/* "$work/corpus/"
  dict=()
  [ -f "fuzz/dict/$target.dict" ] && dict=("-dict=fuzz/dict/$target.dict")
  # AddressSanitizer keeps a record of every thread the process ever made, about 190 bytes
  # each, joined or not, so that a report can name any of them; the applet target makes a
  # probe thread at each clocks refresh (about 14 per input that reaches that screen). Once
  # its quarantine of freed memory is full (about 370 MB), the fuzzer's memory grows by that
  # alone, 0.35 MB a second at 510 inputs a second here: libFuzzer's 2 GB limit came after
  # about an hour. The applet's limit grows with the run by 2 MB a second for it; a single
  # allocation still counts as out of memory above 2 GB.
  limits=()
  [ "$target" != applet ] || limits=("-rss_limit_mb=$((2048 + 2 * seconds))" -malloc_limit_mb=2048)
  "$build/fuzz/fuzz_$target" "$work/corpus" "${dict[@]}" "${limits[@]}" \
    -max_total_time="$seconds" -timeout=10 -max_len=4096 -print_final_stats=1 \
    -artifact_prefix="$build/findings/$target/" >"$work/log" 2>&1 &
  pids+=($!)
done

status=0
for i in "${!targets[@]}"; do
  target=${targets[$i]}
  log=$build/run/$target/log
  if wait "${pids[$i]}"; then
    echo "fuzz $target: no findings in ${seconds}s ($(grep -E '^stat::number_of_executed_units' "$log" | awk '{print $2}') runs, coverage $(grep -oE 'cov: [0-9]+' "$log" | tail -n 1 | awk '{print $2}'))"
  else
    status=1
    echo "fuzz $target: FAILED, see $log; inputs in $build/findings/$target/:"
    ls "$build/findings/$target/" || true
    grep -E "ERROR|fuzz property failed|SUMMARY|^#|Test unit written" "$log" | tail -n 20 || true
  fi
done
exit $status
