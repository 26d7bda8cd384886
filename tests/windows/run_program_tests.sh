#!/bin/bash
# Whole-program runs of the real applet under Wine, in a prefix of their own.
#
#   run_program_tests.sh CASE ARCH WINE_RUN WORK_DIR APPLET_EXE EMULATOR_DLL
#
# CASE is one of:
#   no-manager     no LCD manager registered: the console report of kxLcdInit,
#                  then, after Enter, exit status 1
#   title-screen   emulator and test driver present on a supported processor:
#                  the emulator ends the process after three frames, which
#                  must be there and not blank. Skipped (status 77) on any
#                  other processor: CPUID is the processor's own under Wine,
#                  and the applet refuses an unsupported one before any frame.
# The refusals are run by driver/applet_runs.sh. The cases share one prefix
# and set up the registry they need; run them one at a time. Wine's output only ever goes to files (see cmake/wine-run.sh).
set -u

case_name=$1
arch=$2
wine_run=$3
work=$4
applet=$5
emulator_dll=$6

server_key='HKLM\SOFTWARE\Classes\CLSID\{FE750200-B72E-11d9-829B-0050DA1A72D3}\ServerBinary'

fail() {
  echo "FAIL [$case_name/$arch]: $*"
  exit 1
}

. "$(dirname "$0")/wine_helpers.sh"


# Runs the wrapper with the given prefix; output to a file, never a pipe.
wine_in() {
  local prefix=$1
  shift
  "$wine_run" "$arch" "$prefix" "$@"
}

dir="$work/$case_name"
rm -rf "$dir"
mkdir -p "$dir"
prefix="$work/wineprefix"
started=$(date +%s.%N)
[ -d "$prefix" ] && end_wine_session "$prefix"

case "$case_name" in
  no-manager)
    wine_in "$prefix" reg delete "$server_key" /f </dev/null >"$dir/reg.log" 2>&1
    printf '\n' >"$dir/stdin"
    wine_in "$prefix" "$applet" <"$dir/stdin" >"$dir/stdout" 2>&1
    status=$?
    tr -d '\r' <"$dir/stdout" >"$dir/stdout.txt"
    echo "--- standard output ---"
    cat "$dir/stdout.txt"
    echo "--- exit status $status ---"
    [ "$status" -eq 1 ] || fail "exit status $status, expected 1"
    mapfile -t lines <"$dir/stdout.txt"
    [ "${#lines[@]}" -ge 3 ] || fail "expected three lines or more"
    [ "${lines[0]}" = "kxLcdInit: error 0x000006ba occurred:" ] || fail "first line: '${lines[0]}'"
    # Wine's own wording for 1722 (Windows says "The RPC server is unavailable.").
    [[ "${lines[1]}" == *"RPC server"* ]] || fail "no system text for 1722: '${lines[1]}'"
    last=$((${#lines[@]} - 1))
    [ "${lines[$last]}" = "press enter to exit" ] || fail "last line: '${lines[$last]}'"
    ;;

  title-screen)
    # Installs the test driver: a prefix of its own.
    prefix="$work/wineprefix-driver"
    if ! grep -q 'AuthenticEZR' /proc/cpuinfo; then
      echo "SKIP: this processor is not one the applet supports; it refuses before the title screen"
      exit 77
    fi
    if [ -z "${EZR_DRIVER_SETUP:-}" ] || [ -z "${EZR_DRIVER_SYS:-}" ]; then
      echo "SKIP: no test driver to install (EZR_DRIVER_SETUP, EZR_DRIVER_SYS)"
      exit 77
    fi
    wine_in "$prefix" "$EZR_DRIVER_SETUP" install "$(winpath "$EZR_DRIVER_SYS")" \
      "$(winpath "${EZR_DRIVER_PROFILE:-/dev/null}")" </dev/null >"$dir/setup.log" 2>&1 ||
      fail "driver setup failed: $(cat "$dir/setup.log")"
    wine_in "$prefix" reg add "$server_key" /ve /d "$(winpath "$emulator_dll")" /f \
      </dev/null >"$dir/reg.log" 2>&1 || fail "reg add failed"
    mkdir -p "$dir/frames"
    EZR_LCD_EMU_FRAMES=$(winpath "$dir/frames") EZR_LCD_EMU_EXIT_AFTER_FRAMES=3 \
      wine_in "$prefix" "$applet" </dev/null >"$dir/stdout" 2>&1
    status=$?
    cat "$dir/stdout"
    [ "$status" -eq 0 ] || fail "exit status $status"
    for n in 000001 000002 000003; do
      f="$dir/frames/$n.pgm"
      [ -f "$f" ] || fail "frame $n missing"
      # 15 header bytes, then 6,880 pixels: some must be lit.
      lit=$(tail -c 6880 "$f" | tr -d '\000' | wc -c)
      [ "$lit" -gt 0 ] || fail "frame $n is blank"
    done
    ;;

  *)
    echo "unknown case $case_name"
    exit 2
    ;;
esac

printf 'PASS [%s/%s] in %.1f s\n' "$case_name" "$arch" "$(echo "$(date +%s.%N) - $started" | bc)"
