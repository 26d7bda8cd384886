#!/usr/bin/env bash
# Builds the libFuzzer targets (the fuzz preset, in build/fuzz) and runs each for SECONDS
# (default 20) on a scratch copy of its seed corpus; the seeds in fuzz/corpus stay as they are.
# Naming targets (profile, drawing, applet) runs only those: fuzz/run.sh 600 applet.
# Exits non-zero when a fuzzer finds a crash, a hang, a failed property or memory above its
# limit; the input that did it is left in build/fuzz/findings/TARGET/. A run longer than
# EZR_FUZZ_CHUNK seconds (600) goes in chunks; EZR_FUZZ_RSS_LIMIT_MB (900) is the limit.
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

# A long run goes in chunks of at most CHUNK seconds, each a process of its own that starts
# from the corpus the chunks before it grew: memory that grows with a process's age alone
# cannot add up over hours, and LeakSanitizer looks for leaks at the end of each chunk.
# AddressSanitizer keeps a record of every thread the process ever made, about 190 bytes
# each, joined or not, so that a report can name any of them; the applet target makes a probe
# thread at each clocks refresh (about 14 per input that reaches that screen), so it grows
# with its age: measured on a loaded 15-core machine, 370 MB once its quarantine of freed
# memory is full and a peak of 607 MB in a chunk of 600 s (747 MB seen elsewhere). With a
# leak of 1 MB a second planted in it, the same chunk reached 980 MB. A limit of 900 MB lies
# between: the planted leak reached it after 550 s, in the first chunk. A single
# allocation counts as out of memory above the same limit.
chunk=${EZR_FUZZ_CHUNK:-600}
rss_limit=${EZR_FUZZ_RSS_LIMIT_MB:-900}
case $chunk$rss_limit in
  '' | *[!0-9]*) echo "fuzz/run.sh: EZR_FUZZ_CHUNK and EZR_FUZZ_RSS_LIMIT_MB are numbers" >&2; exit 2 ;;
esac

# fuzz_target TARGET: SECONDS of TARGET in chunks, each chunk's log appended to its log;
# stops at the first chunk that finds something.
fuzz_target() {
  local target=$1 work=$build/run/$1 left=$seconds this dict=()
  [ -f "fuzz/dict/$target.dict" ] && dict=("-dict=fuzz/dict/$target.dict")
  : >"$work/log"
  while [ "$left" -gt 0 ]; do
    this=$((left < chunk ? left : chunk))
    "$build/fuzz/fuzz_$target" "$work/corpus" "${dict[@]}" -rss_limit_mb="$rss_limit" \
      -malloc_limit_mb="$rss_limit" -max_total_time="$this" -timeout=10 -max_len=4096 \
      -print_final_stats=1 -artifact_prefix="$build/findings/$target/" </dev/null >>"$work/log" 2>&1 ||
      return 1
    left=$((left - this))
  done
}

pids=()
for target in "${targets[@]}"; do
  work=$build/run/$target
  rm -rf "$work" "$build/findings/$target"
  mkdir -p "$work/corpus" "$build/findings/$target"
  cp fuzz/corpus/"$target"/* "$work/corpus/"
  fuzz_target "$target" &
  pids+=($!)
done

status=0
for i in "${!targets[@]}"; do
  target=${targets[$i]}
  log=$build/run/$target/log
  if wait "${pids[$i]}"; then
    echo "fuzz $target: no findings in ${seconds}s ($(awk '/^stat::number_of_executed_units/ { n += $2 } END { print n + 0 }' "$log") runs, coverage $(grep -oE 'cov: [0-9]+' "$log" | tail -n 1 | awk '{print $2}'), peak $(awk '/^stat::peak_rss_mb/ { if ($2 + 0 > m) m = $2 + 0 } END { print m + 0 }' "$log") MB of $rss_limit)"
  else
    status=1
    echo "fuzz $target: FAILED, see $log; inputs in $build/findings/$target/:"
    ls "$build/findings/$target/" || true
    grep -E "ERROR|fuzz property failed|SUMMARY|^#|Test unit written" "$log" | tail -n 20 || true
  fi
done
exit $status
