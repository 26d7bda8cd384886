#!/bin/bash
# ./dev run --windows driven headless: the shipped program (or its copy with
# the CPUID sites rewritten) under Wine through scripts/run-windows.sh, the
# viewer's keys given on its standard input. The first frame shown must be
# the simulator's title screen, '.' must bring the simulator's processor
# screen, and q must end the viewer, the program and the prefix's session.
#
#   live_view.sh ARCH WINDOWS_BUILD VIEWER SIMULATOR WORK_DIR
set -u
arch=$1 build=$2 viewer=$3 simulator=$4 work=$5
here=$(dirname "$0")
. "$here/wine_helpers.sh"
profile=$(realpath "$here/../../platform/emulated/profiles/tarvo-mobile-rev6.profile")

for tool in "$viewer" "$simulator"; do
  [ -x "$tool" ] || { echo "SKIP: no $tool: build the native-release preset first"; exit 77; }
done

rm -rf "$work"
mkdir -p "$work/simulator"
run=$work/run
runner=
fail() {
  echo "FAIL [live view/$arch]: $*"
  echo "--- the run's output ---"
  cat "$work/out" 2>/dev/null
  [ -n "$runner" ] && kill "$runner" 2>/dev/null
  end_wine_session "$run/wineprefix"
  exit 1
}

# The simulator's title and first processor frames, by the same presses.
"$simulator" --headless --virtual-time --profile-file "$profile" --button-reads 8@2,0@3 \
  --frames-out "$work/simulator" --until-frames 8 --duration 60000 </dev/null \
  >"$work/simulator.log" 2>&1 || fail "the simulator: $(cat "$work/simulator.log")"
convert "$work"/simulator/*.png +adjoin -depth 8 "gray:$work/simulator/%d.gray" ||
  fail "the simulator's frames are unreadable"
title=$work/simulator/0.gray
processor=
for frame in $(ls "$work"/simulator/*.gray | sort -V); do
  cmp -s "$frame" "$title" || { processor=$frame; break; }
done
[ -n "$processor" ] || fail "the simulator never left the title screen"

# pixels_of FRAME_FILE: a shown frame's pixels, the last 6880 bytes of its PGM.
pixels_of() { tail -c 6880 "$run/frames/$1"; }
shown() { grep -c '^frame ' "$work/out"; }
wait_for() {
  local what=$1 tries=$2
  for _ in $(seq "$tries"); do
    eval "$what" && return 0
    kill -0 "$runner" 2>/dev/null || return 1
    sleep 0.2
  done
  return 1
}

mkfifo "$work/keys"
"$here/../../scripts/run-windows.sh" "$arch" "$profile" "$build" "$viewer" "$run" \
  <"$work/keys" >"$work/out" 2>&1 &
runner=$!
exec 5>"$work/keys"

# The first frame (a new prefix takes a while).
wait_for '[ "$(shown)" -ge 1 ]' 1500 || fail "no frame shown"
first=$(grep -m 1 '^frame ' "$work/out" | cut -d ' ' -f 4)
cmp -s <(pixels_of "$first") "$title" || fail "the first frame shown is not the title screen"

# '.' pages forward: a frame of the processor screen follows.
printf '.' >&5
found=
is_processor() {
  local name
  for name in $(grep '^frame ' "$work/out" | cut -d ' ' -f 4); do
    cmp -s <(pixels_of "$name") "$processor" && { found=$name; return 0; }
  done
  return 1
}
wait_for is_processor 100 || fail "after '.', no frame shown is the simulator's processor screen"

printf 'q' >&5
exec 5>&-
for _ in $(seq 150); do
  kill -0 "$runner" 2>/dev/null || break
  sleep 0.2
done
kill -0 "$runner" 2>/dev/null && fail "q did not end the run"
wait "$runner"
status=$?
[ "$status" -eq 0 ] || fail "the run ended with status $status"
grep -qx "the program and its Wine session ended" "$work/out" || fail "no word of the session's end"
# No process of the prefix is left.
for pid in $(ls /proc | grep -E '^[0-9]+$'); do
  if grep -qsz "^WINEPREFIX=$run/wineprefix\$" "/proc/$pid/environ"; then
    fail "process $pid ($(tr '\0' ' ' <"/proc/$pid/cmdline")) of the prefix is still running"
  fi
done
echo "shown: $(shown) frames, the title first, $found on the processor screen after '.'"

rm -rf "$work"
echo "PASS [live view/$arch]"
