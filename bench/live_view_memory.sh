#!/usr/bin/env bash
# The memory of a live ./dev run --windows on the clocks screen, run without a terminal: its
# keys come from here (',' pages from the title to the clocks screen, q ends it). Prints,
# after 1 minute and then every MINUTES_STEP (default 1) until MINUTES (default 10), the
# resident memory of the Windows program (the LCD manager emulator DLL is in it), of the
# viewer and of the Wine server, the frames sent so far, and the size of the frame folder
# (the viewer keeps the frames it lists when it has no terminal).
# Usage: bench/live_view_memory.sh [MINUTES] [MINUTES_STEP]
set -euo pipefail
cd "$(dirname "$0")/.."

minutes=${1:-10}
step=${2:-1}
out=$(mktemp -d)
run=$PWD/build/run-windows/x64
prefix=$run/wineprefix
runner=
finish() {
  [ -z "$runner" ] || { printf 'q' >&5 || true; wait "$runner" || true; }
  rm -rf "$out"
}
trap finish EXIT

mkfifo "$out/keys"
./dev run --windows <"$out/keys" >"$out/view" 2>&1 &
runner=$!
exec 5>"$out/keys"

# pid_of PATTERN: the Windows process of the live prefix whose command line matches (not
# the scripts and the timeout that started it).
pid_of() {
  local pid
  for pid in $(ls /proc | grep -E '^[0-9]+$'); do
    if grep -qsz "^WINEPREFIX=$prefix\$" "/proc/$pid/environ" &&
      [[ "$(readlink "/proc/$pid/exe")" == */wine* ]] &&
      tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null | grep -q -- "$1"; then
      echo "$pid"
      return 0
    fi
  done
  return 1
}
rss() { awk '/^VmRSS/ { print $2 }' "/proc/$1/status" 2>/dev/null || echo '?'; }

for _ in $(seq 1200); do
  grep -q '^frame ' "$out/view" && break
  kill -0 "$runner" 2>/dev/null || { cat "$out/view"; echo "the run ended before its first frame"; exit 1; }
  sleep 0.5
done
grep -q '^frame ' "$out/view" || { cat "$out/view"; echo "no frame after 10 minutes"; exit 1; }
printf ',' >&5
program=$(pid_of 'ezr-lcd-applet') || { echo "no program process found"; exit 1; }
viewer=$(pgrep -n -f "lcd-wine-view $run/frames" || echo '?')
server=
for pid in $(pgrep -f wineserver); do
  grep -qsz "^WINEPREFIX=$prefix\$" "/proc/$pid/environ" && server=$pid
done
echo "load average $(cut -d ' ' -f 1-3 /proc/loadavg)"
elapsed=0
next=1
while [ "$elapsed" -lt "$minutes" ]; do
  sleep $(((next - elapsed) * 60))
  elapsed=$next
  kill -0 "$runner" 2>/dev/null || { cat "$out/view"; echo "the run ended by itself"; exit 1; }
  echo "after $elapsed min: program $(rss "$program") KB, viewer $(rss "$viewer") KB," \
    "Wine server $(rss "${server:-0}") KB resident; $(grep -c '^frame ' "$out/view") frames;" \
    "frame folder $(du -sk "$run/frames" | cut -f 1) KB; load average $(cut -d ' ' -f 1-3 /proc/loadavg)"
  next=$((elapsed + step))
done
