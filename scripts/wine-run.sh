#!/bin/bash
# Runs a Windows program under Wine in a throw-away prefix and returns the
# program's exit status.
#
#   wine-run.sh ARCH PREFIX [--via CMD... --] PROGRAM [ARGS...]
#
# ARCH is x64 (wine64, 64-bit prefix) or x86 (wine, WINEARCH=win32 prefix).
# PREFIX is the prefix folder (EZR_WINEPREFIX, when set, names another one);
# it is made on first use, under a lock, so several tests may start at once. --via runs the loader through a command
# (e.g. "--via taskset -c 0 --").
#
# Wine's background processes inherit the standard output of whatever starts
# them and keep it open until the wineserver ends, so nothing Wine starts ever
# writes into our own standard output (often CTest's pipe): every Wine command
# writes to files, and the program's output file is copied out afterwards.
# Standard input is passed through. The program's output is written, while it
# runs, to a file ezr-wine-run.* in EZR_WINE_OUT_DIR (else the prefix's
# temporary folder, see wine-env.sh), which a test may watch. DISPLAY is
# unset unless EZR_WINE_DISPLAY names one.
#
# A program that has not ended within EZR_WINE_TIMEOUT seconds (240; 0 for
# no limit) is a failure, status 124, reported with what the prefix was
# running then. Only a fault of Wine's own is run once more, in a new
# session, and the output says so: the prefix's wineserver gone while the
# program waited for it.
set -u

if [ $# -lt 3 ]; then
  echo "usage: $0 x64|x86 PREFIX [--via CMD... --] PROGRAM [ARGS...]" >&2
  exit 2
fi
arch=$1
prefix=${EZR_WINEPREFIX:-$2}
shift 2

via=()
if [ "$1" = "--via" ]; then
  shift
  while [ $# -gt 0 ] && [ "$1" != "--" ]; do
    via+=("$1")
    shift
  done
  shift
fi

case "$arch" in
  x64) loader=/usr/lib/wine/wine64; winearch=win64 ;;
  x86) loader=/usr/lib/wine/wine; winearch=win32 ;;
  *) echo "$0: unknown arch '$arch'" >&2; exit 2 ;;
esac

. "$(dirname "$0")/wine-env.sh"
mkdir -p "$(dirname "$prefix")"
wine_env "$prefix"
export WINEARCH=$winearch
[ -z "${EZR_WINE_DISPLAY:-}" ] || export DISPLAY=$EZR_WINE_DISPLAY

(
  flock 9
  if [ ! -f "$prefix/.ezr-ready" ]; then
    rm -rf "$prefix"
    mkdir -p "$prefix"
    "$loader" wineboot -i </dev/null >"$prefix.boot.log" 2>&1
    # The first session restarts its services for a few seconds more.
    /usr/lib/wine/wineserver -w </dev/null >>"$prefix.boot.log" 2>&1
    touch "$prefix/.ezr-ready"
  fi
) 9>"$prefix.lock"

out=$(mktemp "${EZR_WINE_OUT_DIR:-$TMPDIR}/ezr-wine-run.XXXXXX")
child=
watchdog=
on_signal() {
  [ -n "$watchdog" ] && kill "$watchdog" 2>/dev/null
  [ -n "$child" ] && kill "$child" 2>/dev/null
  cat "$out"
  rm -f "$out" "$out.hang"
  exit 124
}
trap on_signal TERM INT

# prefix_processes: "PID COMMAND LINE" of each Wine process of this prefix
# (its server and its Windows programs; not the scripts that set it up).
prefix_processes() {
  local environ pid
  for environ in /proc/[0-9]*/environ; do
    pid=${environ#/proc/}
    pid=${pid%/environ}
    case "$(readlink "/proc/$pid/exe" 2>/dev/null)" in
      */wine/*) ;;
      *) continue ;;
    esac
    if grep -qsxzF "WINEPREFIX=$prefix" "$environ"; then
      echo "$pid $(tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null | sed 's/ *$//')"
    fi
  done
}

limit=${EZR_WINE_TIMEOUT:-240}
# watch PID: at the time limit, notes what the prefix runs (in $out.hang)
# and ends PID. The note is made before the end, which takes the session's
# other processes with it.
watch() {
  local sleeper
  trap 'kill "$sleeper" 2>/dev/null; exit 0' TERM
  sleep "$limit" &
  sleeper=$!
  wait "$sleeper"
  prefix_processes >"$out.hang.part"
  mv "$out.hang.part" "$out.hang"
  kill -TERM "$1" 2>/dev/null
  # A Windows program may outlive TERM.
  sleep 10 &
  sleeper=$!
  wait "$sleeper"
  kill -KILL "$1" 2>/dev/null
}

# A command started with & reads /dev/null unless it redirects its standard
# input itself: hence the explicit <&0.
run_program() {
  rm -f "$out.hang"
  "${via[@]}" "$loader" "$@" <&0 >"$out" 2>&1 &
  child=$!
  watchdog=
  if [ "$limit" != 0 ]; then
    watch "$child" </dev/null >/dev/null 2>&1 &
    watchdog=$!
  fi
  wait "$child"
  status=$?
  child=
  if [ -n "$watchdog" ]; then
    kill "$watchdog" 2>/dev/null
    wait "$watchdog" 2>/dev/null
    watchdog=
  fi
}

run_program "$@"
if [ -f "$out.hang" ]; then
  cat "$out"
  processes=$(cat "$out.hang")
  if grep -qE '^[0-9]+ [^ ]*wineserver' <<<"$processes"; then
    echo "wine-run: FAIL: no end after $limit s; the prefix $prefix was running:"
    sed 's/^/  /' <<<"$processes"
    rm -f "$out" "$out.hang"
    exit 124
  fi
  # Seen here once: the prefix's wineserver went away under a running
  # program, which then waited forever for its answer.
  echo "wine-run: no end after $limit s, and the wineserver of $prefix was gone (Wine's fault):" \
    "running it once more in a new session; the prefix was running:"
  sed 's/^/  /' <<<"${processes:-(nothing)}"
  # The session's processes are stuck without their server: none can end
  # them but a signal.
  while read -r pid _; do
    [ -z "$pid" ] || kill -KILL "$pid" 2>/dev/null
  done <<<"$processes"
  /usr/lib/wine/wineserver -k </dev/null >/dev/null 2>&1
  /usr/lib/wine/wineserver -w </dev/null >/dev/null 2>&1
  run_program "$@" </dev/null
  if [ -f "$out.hang" ]; then
    cat "$out"
    echo "wine-run: FAIL: no end after $limit s in the new session either; the prefix was running:"
    sed 's/^/  /' "$out.hang"
    rm -f "$out" "$out.hang"
    exit 124
  fi
fi
cat "$out"
rm -f "$out"
exit "$status"
