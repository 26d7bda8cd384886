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
# Standard input is passed through (a run made once more after a hang reads
# /dev/null). The program's output is written, while it runs, to a file
# ezr-wine-run.* in EZR_WINE_OUT_DIR (else the prefix's temporary folder,
# see wine-env.sh), which a test may watch. DISPLAY is unset unless
# EZR_WINE_DISPLAY names one.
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
if [ -n "${EZR_WINE_DISPLAY:-}" ]; then
  export DISPLAY=$EZR_WINE_DISPLAY
else
  unset DISPLAY
fi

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
on_signal() {
  [ -n "$child" ] && kill "$child" 2>/dev/null
  cat "$out"
  rm -f "$out"
  exit 124
}
trap on_signal TERM INT

# Our programs end within seconds. Seen here once: the prefix's wineserver
# went away under a running program, which then waited forever for its
# answer. Such a run is ended and made once more in a new session.
limit=${EZR_WINE_TIMEOUT:-240}
# A command started with & reads /dev/null unless it redirects its standard
# input itself: hence the explicit <&0.
run_program() {
  "${via[@]}" timeout -k 10 "$limit" "$loader" "$@" <&0 >"$out" 2>&1 &
  child=$!
  wait "$child"
  status=$?
}

run_program "$@"
if [ "$status" -eq 124 ] || [ "$status" -eq 137 ]; then
  cat "$out"
  echo "wine-run: no end after $limit s; ending the session of $prefix and running it once more"
  /usr/lib/wine/wineserver -k </dev/null >/dev/null 2>&1
  /usr/lib/wine/wineserver -w </dev/null >/dev/null 2>&1
  run_program "$@" </dev/null
fi
cat "$out"
rm -f "$out"
exit "$status"
