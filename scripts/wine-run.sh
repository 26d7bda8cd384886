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
# The program starts from an empty environment plus the allow-list of
# wine-env.sh, and the prefix is named by its resolved path.
#
# A program that has not ended within EZR_WINE_TIMEOUT seconds (240; 0 for
# no limit) is a failure, status 124, reported with what the prefix was
# running then. Only a fault of Wine's own is run once more, in a new
# session, and the output says so: the prefix's wineserver gone while the
# program waited for it. The server is found by its own folder, which Wine
# names by the prefix's device and inode, not by how a process spelled the
# prefix; a rerun ends only what no other run of the prefix still owns.
#
# With EZR_WINE_VERDICT=gtest (ezr_expect_gtest_verdict), a GoogleTest
# program passes only when it ends with status 0 and its verdict names at
# least one test run and no failed one; a program that is no GoogleTest
# program (a test's set-up step) is judged by its status alone.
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

verdict=${EZR_WINE_VERDICT:-}
. "$(dirname "$0")/wine-env.sh"
mkdir -p "$(dirname "$prefix")"
prefix=$(realpath -m "$prefix")
wine_env "$prefix"
unset EZR_WINE_VERDICT
# Marks the processes of this run (Wine hands the environment on to the
# programs a program starts).
export EZR_WINE_RUN_ID=$$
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

# The folder of the prefix's server below TMPDIR (one wine-XXXXXX per server
# start): Wine names it by the prefix's device and inode, in hex.
server_folder=$(printf 'server-%s-%x' "$(stat -c %D "$prefix")" "$(stat -c %i "$prefix")")

# prefix_processes: "PID COMMAND LINE" of each Wine process of this prefix:
# its server (the one working in its server folder) and the programs whose
# WINEPREFIX resolves to it; not the scripts that set it up.
prefix_processes() {
  local environ pid exe named
  for environ in /proc/[0-9]*/environ; do
    pid=${environ#/proc/}
    pid=${pid%/environ}
    exe=$(readlink "/proc/$pid/exe" 2>/dev/null)
    case "$exe" in
      */wine/wineserver*)
        [[ "$(readlink "/proc/$pid/cwd" 2>/dev/null)" == "$TMPDIR"/wine-*/"$server_folder" ]] ||
          continue
        ;;
      */wine/*)
        named=$(tr '\0' '\n' <"$environ" 2>/dev/null | sed -n 's/^WINEPREFIX=//p')
        [ -n "$named" ] && [ "$(realpath -m "$named")" = "$prefix" ] || continue
        ;;
      *) continue ;;
    esac
    echo "$pid $(tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null | sed 's/ *$//')"
  done
}

# A GoogleTest program is told by GoogleTest's own flags in its file.
gtest_program=0
if [ "$verdict" = gtest ]; then
  [ ! -f "$1" ] || ! grep -qaF -- '--gtest_filter' "$1" || gtest_program=1
fi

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
  # them but a signal. Those of another run still going are its own to end.
  while read -r pid _; do
    [ -n "$pid" ] || continue
    owner=$(tr '\0' '\n' <"/proc/$pid/environ" 2>/dev/null | sed -n 's/^EZR_WINE_RUN_ID=//p')
    if [ -n "$owner" ] && [ "$owner" != $$ ] && kill -0 "$owner" 2>/dev/null; then
      continue
    fi
    kill -KILL "$pid" 2>/dev/null
  done <<<"$processes"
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
if [ $gtest_program -eq 1 ]; then
  said=$(tr -d '\r' <"$out")
  why=
  if [ "$status" -ne 0 ]; then
    why="the program ended with status $status"
  elif grep -q '^\[  FAILED  \]' <<<"$said"; then
    why="its verdict names failed tests, yet it ended with status 0"
  elif ! grep -qE '^\[  PASSED  \] [1-9][0-9]* tests?\.' <<<"$said"; then
    why="no verdict that names a test run (\"[  PASSED  ] N tests.\", N at least 1)"
  fi
  if [ -n "$why" ]; then
    echo "wine-run: FAIL: $why"
    [ "$status" -ne 0 ] || status=1
  fi
fi
rm -f "$out"
exit "$status"
