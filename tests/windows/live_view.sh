#!/bin/bash
# ./dev run --windows driven headless: the shipped program (or its copy with
# the CPUID sites rewritten) under Wine through scripts/run-windows.sh, the
# viewer's keys given on its standard input. The frames it shows, from the
# first on, must begin as the simulator's run of the same profile does with
# one page forward: its title screen, then, after '.', its processor screen
# (the checker compares them); q must end the viewer, the program and the
# prefix's session. A refusal's message box shows on the caller's display,
# and where none answers the run says why it showed none.
#
#   live_view.sh ARCH WINDOWS_BUILD VIEWER CHECKER PROFILE_TOOL WORK_DIR RUN_DIR
#
# RUN_DIR is the run's own folder, where its prefixes, copies of the driver
# and no-driver templates, are ready (wine-prefix.sh in).
set -u
arch=$1 build=$2 viewer=$3 checker=$4 profile_tool=$5 work=$6 run=$7
here=$(dirname "$0")
. "$here/wine_helpers.sh"
profile=$(realpath "$here/../../platform/emulated/profiles/tarvo-mobile-rev6.profile")
vendor=$(realpath "$here/../../platform/emulated/profiles/other-vendor.profile")

for tool in "$viewer" "$checker" "$profile_tool"; do
  [ -x "$tool" ] || { echo "FAIL [live view/$arch]: no $tool"; exit 1; }
done

rm -rf "$work"
mkdir -p "$work/shown/frames"
runner=
fail() {
  echo "FAIL [live view/$arch]: $*"
  echo "--- the run's output ---"
  [ ! -f "$work/out" ] || cat "$work/out"
  [ -n "$runner" ] && kill "$runner" 2>/dev/null
  end_wine_session "$run/wineprefix"
  [ ! -d "$run/wineprefix-nodriver" ] || end_wine_session "$run/wineprefix-nodriver"
  drop_runs
  exit 1
}

# The runs' files go, passed or failed (EZR_KEEP_RUNS=1 keeps them); the
# prefixes are wine-prefix.sh's to remove.
drop_runs() {
  [ "${EZR_KEEP_RUNS:-0}" = 1 ] && return 0
  rm -rf "$work"
  find "$run" -maxdepth 1 -type f -delete
}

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

# The frames shown so far, kept as a recorder's folder (the run removes its
# own when it ends).
keep_shown() {
  local index ms name
  : >"$work/shown/frames/frames.tsv"
  while read -r _ index ms name; do
    cp -f "$run/frames/$name" "$work/shown/frames/$name" 2>/dev/null || return 1
    printf '%s\t%s\t%s\n' "$index" "$ms" "$name" >>"$work/shown/frames/frames.tsv"
  done < <(grep '^frame ' "$work/out")
}

# The simulator's run reads '.' at its second read, as the viewer's first
# frames are shown before the key.
paged() {
  keep_shown &&
    "$checker" --profile-file "$profile" --button-reads 8@2,0@3 --until-frames 8 \
      --first-frames 2 "$work/shown" </dev/null >"$work/check.log" 2>&1
}

# A refusal ends the run by itself before any frame. With a display that
# answers, its message box shows there, and Return on it ends the run: first
# of all, while the prefix is new (its set-up leaves a session running).
start_xvfb "$work/xvfb" || fail "no display for the refusal's box"
DISPLAY=$display "$here/../../scripts/run-windows.sh" "$arch" "$vendor" "$build" "$viewer" \
  "$profile_tool" "$run" </dev/null >"$work/refusal.out" 2>&1 &
runner=$!
box=
wait_for 'box=$(DISPLAY=$display xdotool search --onlyvisible --name . 2>/dev/null | head -n 1); [ -n "$box" ]' 1500 ||
  { kill "$xvfb"; fail "a refusal with a display: no window shown on $display: $(cat "$work/refusal.out")"; }
DISPLAY=$display xdotool windowfocus --sync "$box" key Return >"$work/xdotool.log" 2>&1
wait_for '! kill -0 "$runner" 2>/dev/null' 150
kill "$xvfb"
kill -0 "$runner" 2>/dev/null && fail "Return on the refusal's box did not end the run"
wait "$runner"
status=$?
said=$(tr -d '\r' <"$work/refusal.out")
runner=
[ "$status" -eq 0 ] && grep -qxF "the program ended by itself with status 0" <<<"$said" ||
  fail "a refusal with a display: status $status: $said"
grep -q "before any frame" <<<"$said" && fail "a refusal whose box showed says it did not: $said"
echo "a refusal with a display shows its box there"

mkfifo "$work/keys"
"$here/../../scripts/run-windows.sh" "$arch" "$profile" "$build" "$viewer" "$profile_tool" "$run" \
  <"$work/keys" >"$work/out" 2>&1 &
runner=$!
exec 5>"$work/keys"

# The first frame (a new prefix takes a while).
wait_for '[ "$(shown)" -ge 1 ]' 1500 || fail "no frame shown"

# '.' pages forward.
printf '.' >&5
wait_for paged 100 || fail "after '.': $(cat "$work/check.log")"
cat "$work/check.log"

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
echo "shown: $(shown) frames"

# Without a display (none, or a DISPLAY that cannot answer) the run says why
# the refusal's box showed none; a profile without the driver is refused as
# on the simulator (its run begins a prefix of its own without the driver).
nodriver=$(realpath "$here/../../platform/emulated/profiles/tarvo-nodriver.profile")
# what the caller has | its DISPLAY | why no box shows | the profile
for row in "no display||none here|$vendor" \
  "a display that cannot answer|:none|DISPLAY :none does not answer|$vendor" \
  "no display, no driver||none here|$nodriver"; do
  IFS='|' read -r how display why refused <<<"$row"
  # A run that is not refused shows frames until q, which never comes.
  env ${display:+DISPLAY=$display} timeout 300 "$here/../../scripts/run-windows.sh" "$arch" "$refused" \
    "$build" "$viewer" "$profile_tool" "$run" </dev/null >"$work/refusal.out" 2>&1
  status=$?
  said=$(tr -d '\r' <"$work/refusal.out")
  [ "$status" -ne 124 ] || fail "a refusal with $how: not refused, the run did not end by itself: $said"
  for line in "the program ended by itself with status 0" \
    "before any frame: a refusal, whose message box needs a display ($why)"; do
    grep -qxF -- "$line" <<<"$said" || fail "a refusal with $how (status $status): no line \"$line\" in: $said"
  done
  [ "$status" -eq 0 ] || fail "a refusal with $how ended with status $status"
done
echo "a refusal without a display that answers says why its box did not show; no driver is refused"

# A driver that is there but cannot be opened is not made under Wine: the run
# says so rather than show the machine with a driver that opens.
{ cat "$profile"; echo "driver unopenable"; } >"$work/unopenable.profile"
"$here/../../scripts/run-windows.sh" "$arch" "$work/unopenable.profile" "$build" "$viewer" \
  "$profile_tool" "$run" </dev/null >"$work/unopenable.out" 2>&1
status=$?
[ "$status" -eq 2 ] && grep -q "a driver that cannot be opened is not made under Wine" "$work/unopenable.out" ||
  fail "a profile whose driver cannot be opened: status $status: $(cat "$work/unopenable.out")"

drop_runs
echo "PASS [live view/$arch]"
