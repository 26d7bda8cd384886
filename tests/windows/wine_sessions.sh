#!/bin/bash
# Two Wine sessions of two prefixes at once, as two test runs side by side
# have them, and the runner's time limit:
#   both prefixes are made at the same time;
#   each session shows its window on its own X display, and ending one
#     session leaves the other's program running;
#   a program that does not end is a failure (124), run once only, reported
#     with what its prefix was running;
#   a program whose prefix's wineserver went away under it (Wine's fault) is
#     run once more and its status counts, and the other prefix's session,
#     busy at the same time, keeps its server;
#   a session begun by a program run with the CPUID trap preloaded (as every
#     whole-program run is) adds nothing to the program's output, though the
#     loader hands the preload to the session's own processes (in a 32-bit
#     prefix 64-bit ones too: the server and the shell that starts it).
#
#   wine_sessions.sh ARCH WINE_RUN HANG_ONCE_EXE WORK_DIR [CPUID_TRAP]
set -u
arch=$1 wine_run=$2 hang_once=$3 work=$4 trap=${5:-}
. "$(dirname "$0")/wine_helpers.sh"

rm -rf "$work"
mkdir -p "$work"
a=$work/prefix-a b=$work/prefix-b
xvfbs=() jobs=()
cleanup() {
  local job
  for job in "${jobs[@]}"; do kill "$job" 2>/dev/null; done
  end_wine_session "$a"
  end_wine_session "$b"
  # A session whose server was killed cannot be ended by wineserver -k.
  for job in $(processes_of "$a") $(processes_of "$b"); do kill -KILL "$job" 2>/dev/null; done
  for job in "${xvfbs[@]}"; do kill "$job" 2>/dev/null; done
  wait 2>/dev/null
}
fail() {
  echo "FAIL [wine sessions/$arch]: $*"
  cleanup
  exit 1
}

# processes_of PREFIX [wineserver]: the PIDs of the prefix's Wine processes
# (only its server's with "wineserver").
processes_of() {
  local environ pid
  for environ in /proc/[0-9]*/environ; do
    pid=${environ#/proc/}
    pid=${pid%/environ}
    [[ "$(readlink "/proc/$pid/exe" 2>/dev/null)" == */wine/${2:-}* ]] || continue
    grep -qsxzF "WINEPREFIX=$1" "$environ" && echo "$pid"
  done
}

# Both prefixes made at once.
"$wine_run" "$arch" "$a" cmd /c exit 0 </dev/null >"$work/boot-a.log" 2>&1 &
boot_a=$!
"$wine_run" "$arch" "$b" cmd /c exit 0 </dev/null >"$work/boot-b.log" 2>&1 &
boot_b=$!
wait "$boot_a" || fail "prefix a: $(cat "$work/boot-a.log")"
wait "$boot_b" || fail "prefix b: $(cat "$work/boot-b.log")"
# A session keeps the display it began with (here none).
end_wine_session "$a"
end_wine_session "$b"

if [ -n "$trap" ]; then
  "$wine_run" "$arch" "$a" --via env LD_PRELOAD="$trap" -- cmd /c echo said </dev/null \
    >"$work/trapped-start.log" 2>&1 || fail "the trapped start: $(cat "$work/trapped-start.log")"
  said=$(tr -d '\r' <"$work/trapped-start.log")
  [ "$said" = said ] || fail "a session begun under the CPUID trap printed more than the program: $said"
  end_wine_session "$a"
  echo "a session begun under the CPUID trap printed only the program's output"
else
  echo "no CPUID trap on this host: the session begun under it is left out"
fi

# ---- a display each --------------------------------------------------------
start_xvfb "$work/xvfb-a" || fail "no display for a"
xvfbs+=("$xvfb")
display_a=$display
start_xvfb "$work/xvfb-b" || fail "no display for b"
xvfbs+=("$xvfb")
display_b=$display
[ "$display_a" != "$display_b" ] || fail "both X servers took display $display_a"

# notepads: how many Notepad windows display $1 shows.
notepads() {
  DISPLAY=$1 xdotool search --name 'Notepad' 2>/dev/null | wc -l
}
EZR_WINE_DISPLAY=$display_a EZR_WINE_TIMEOUT=300 "$wine_run" "$arch" "$a" notepad \
  </dev/null >"$work/notepad-a.log" 2>&1 &
notepad_a=$!
EZR_WINE_DISPLAY=$display_b EZR_WINE_TIMEOUT=300 "$wine_run" "$arch" "$b" notepad \
  </dev/null >"$work/notepad-b.log" 2>&1 &
notepad_b=$!
jobs+=("$notepad_a" "$notepad_b")
for _ in $(seq $(($(wine_start_limit) * 5))); do
  [ "$(notepads "$display_a")" -ge 1 ] && [ "$(notepads "$display_b")" -ge 1 ] && break
  sleep 0.2
done
shown_a=$(notepads "$display_a") shown_b=$(notepads "$display_b")
[ "$shown_a" -eq 1 ] && [ "$shown_b" -eq 1 ] ||
  fail "Notepad windows: $shown_a on a's display, $shown_b on b's (one each expected)"

# Ending b's session ends b's program only.
end_wine_session "$b"
for _ in $(seq 150); do
  kill -0 "$notepad_b" 2>/dev/null || break
  sleep 0.2
done
kill -0 "$notepad_b" 2>/dev/null && fail "b's program outlived the end of b's session"
[ "$(notepads "$display_b")" -eq 0 ] || fail "b's window is still on b's display"
kill -0 "$notepad_a" 2>/dev/null || fail "ending b's session ended a's program: $(cat "$work/notepad-a.log")"
[ "$(notepads "$display_a")" -eq 1 ] || fail "a's window went with b's session"
end_wine_session "$a"
wait "$notepad_a" "$notepad_b" 2>/dev/null
jobs=()
for job in "${xvfbs[@]}"; do kill "$job" 2>/dev/null; done
wait "${xvfbs[@]}" 2>/dev/null
xvfbs=()
echo "two sessions on displays $display_a and $display_b; ending one left the other's program running"

# ---- the time limit --------------------------------------------------------
# In a: a program that never ends. In b at the same time: one that never
# ends on its first run, whose server goes away meanwhile.
EZR_WINE_TIMEOUT=20 "$wine_run" "$arch" "$a" "$hang_once" "$(winpath "$work/marker-a")" \
  </dev/null >"$work/hang-a.log" 2>&1 &
hang_a=$!
EZR_WINE_TIMEOUT=20 "$wine_run" "$arch" "$b" "$hang_once" "$(winpath "$work/marker-b")" \
  </dev/null >"$work/hang-b.log" 2>&1 &
hang_b=$!
jobs+=("$hang_a" "$hang_b")
for _ in $(seq $(($(wine_start_limit) * 5))); do
  [ -s "$work/marker-b" ] && break
  sleep 0.2
done
[ -s "$work/marker-b" ] || fail "b's program did not start: $(cat "$work/hang-b.log")"
server=$(processes_of "$b" wineserver)
[ -n "$server" ] || fail "no wineserver of b's prefix"
kill -KILL $server
wait "$hang_a"
status_a=$?
wait "$hang_b"
status_b=$?
jobs=()
echo "--- a's run ---"
cat "$work/hang-a.log"
echo "--- b's run ---"
cat "$work/hang-b.log"

# prefix | its status | a line its output must have | what its program wrote
for row in "a|124|wine-run: FAIL: no end after 20 s; the prefix $a was running:|hung" \
  "b|0|wine-run: no end after 20 s, and the wineserver of $b was gone (Wine's fault): running it once more in a new session; the prefix was running:|hung ended"; do
  IFS='|' read -r which expected line runs <<<"$row"
  status=status_$which
  [ "${!status}" -eq "$expected" ] || fail "$which: status ${!status}, expected $expected"
  grep -qxF -- "$line" "$work/hang-$which.log" || fail "$which: no line \"$line\""
  [ "$(tr -d '\r' <"$work/marker-$which" | tr '\n' ' ')" = "$runs " ] ||
    fail "$which: the program's runs: $(tr '\n' ' ' <"$work/marker-$which"), expected $runs"
done
# What a's prefix ran when its limit came: the program and its own server,
# which b's server going away did not take with it.
grep -qE '^  [0-9]+ .*hang_once\.exe' "$work/hang-a.log" || fail "a's report names no hang_once.exe"
grep -qE '^  [0-9]+ [^ ]*wineserver' "$work/hang-a.log" || fail "a's report names no wineserver of a"

cleanup
wine_remove_prefix "$a"
wine_remove_prefix "$b"
rm -rf "$work"
echo "PASS [wine sessions/$arch]"
