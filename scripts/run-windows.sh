#!/bin/bash
# The shipped program under Wine on a virtual Tarvo, shown live: ./dev run
# --windows runs this once the builds are done.
#
#   run-windows.sh ARCH PROFILE WINDOWS_BUILD VIEWER PROFILE_TOOL WORK_DIR
#
# ARCH x64 or x86; PROFILE a machine profile file; WINDOWS_BUILD the build
# folder of the win64 or win32 preset; VIEWER lcd-wine-view; PROFILE_TOOL
# ezr-profile, which reads the profile's driver; WORK_DIR keeps the
# prefixes between runs (wine-prefix.sh makes them: a new prefix, and the
# driver and no-driver ones made from it, which share its files). The program gets the profile's processor through
# the CPUID trap (the kernel's cpuid_fault where there is one, else the copy
# of the program with its CPUID instructions rewritten), the test driver
# serves the profile's registers, and the LCD manager emulator DLL hands its
# frames to the viewer and takes its presses. The viewer's q ends the
# program and the prefix's Wine session.
set -u
arch=$1 profile=$2 build=$3 viewer=$4 profile_tool=$5 work=$6
here=$(dirname "$0")
. "$here/wine-env.sh"
. "$here/wine-session.sh"
wine_run=$here/wine-run.sh
setup_exe=$build/standins/driver/ezrtools-setup.exe
manager=$(ls "$build"/standins/lcd_manager/*.dll | head -n 1)
mkdir -p "$work"

# The profile's driver, as the profile reader reads it: a machine without it
# is a prefix of its own where the driver was never installed. One whose
# driver is there but cannot be opened cannot be made under Wine.
driver=$("$profile_tool" --driver-state "$profile" </dev/null) || exit 2
if [ "$driver" = unopenable ]; then
  echo "$(basename "$profile" .profile): a driver that cannot be opened is not made under Wine;" \
    "./dev run shows it" >&2
  exit 2
fi
prefix=$work/wineprefix
driver_files=("$build/standins/driver/ezrtools.sys" "$profile")
if [ "$driver" = absent ]; then
  prefix=$work/wineprefix-nodriver
  driver_files=()
fi

# A new prefix takes a while once; later runs reuse it.
if [ ! -f "$prefix/.ezr-template" ]; then
  echo "== preparing the Wine prefix for the $arch program (once; log: $work/setup.out)" >&2
  started=$SECONDS
  if ! { "$here/wine-prefix.sh" make "$arch" "$wine_run" "$work/wineprefix-plain" &&
    "$here/wine-prefix.sh" make "$arch" "$wine_run" "$prefix" "$work/wineprefix-plain" \
      "$setup_exe" "$manager" "${driver_files[@]}"; } >"$work/setup.out" 2>&1; then
    cat "$work/setup.out" >&2
    echo "preparing the prefix failed" >&2
    exit 1
  fi
  echo "== the prefix was ready after $((SECONDS - started)) s; later runs reuse it" >&2
fi

# A refusal's message box shows on the desktop of the terminal, if any. A
# session keeps the display it began with, so the commands that begin this
# run's session get it too. A DISPLAY that does not answer (a closed remote
# session's, say) would take the box unseen and the run would end as if
# nothing had been said.
no_box="none here"
if [ -n "${DISPLAY:-}" ]; then
  if timeout "$(wine_start_limit)" xdpyinfo >/dev/null 2>&1; then
    export EZR_WINE_DISPLAY=$DISPLAY
  else
    no_box="DISPLAY $DISPLAY does not answer"
    echo "== $no_box: a refusal's message box will not show" >&2
  fi
fi
# The profile's registers, in a session of this run's own, which begins with
# this run's display and starts the driver again (wine-session.sh: within
# the one start limit, and once more where Wine's driver host crashed).
end_wine_session "$prefix"
if [ "$driver" = present ]; then
  : >"$work/registers.log"
  if ! driver_up "$arch" "$wine_run" "$prefix" "$setup_exe" "$work/registers.log" >&2 ||
    ! "$wine_run" "$arch" "$prefix" "$setup_exe" profile "$(winpath "$profile")" </dev/null \
      >>"$work/registers.log" 2>&1; then
    tr -d '\r' <"$work/registers.log" >&2
    echo "the driver did not take the profile's registers" >&2
    exit 1
  fi
fi

# As in the whole-program tests: EZR_CPUID_WAY=rewritten runs the copy even
# where the kernel could trap.
way=${EZR_CPUID_WAY:-}
[ -n "$way" ] || { grep -qw cpuid_fault /proc/cpuinfo && way=kernel || way=rewritten; }
exe=$build/app/ezr-lcd-applet.exe
[ "$way" = kernel ] || exe=$build/app/ezr-lcd-applet-cpuid-rewritten.exe
frames=$work/frames
presses=$work/presses
rm -rf "$frames"
mkdir -p "$frames"
: >"$presses"
# A live session has no time limit.
EZR_WINE_TIMEOUT=0 EZR_LCD_EMU_FRAMES=$(winpath "$frames") EZR_LCD_EMU_PRESSES=$(winpath "$presses") \
  "$wine_run" "$arch" "$prefix" --via env LD_PRELOAD="$build/standins/cpuid_trap/\$PLATFORM/libezr-cpuid-trap.so" \
  EZR_CPUID_PROFILE="$profile" EZR_CPUID_WAY="$way" -- "$exe" </dev/null >"$work/program.log" 2>&1 &
program=$!

# Ctrl-C (or a closed terminal) ends the viewer, but not the program started
# in the background: this script lives on to end it and its session.
trap : INT TERM HUP
"$viewer" "$frames" "$presses" "$program" \
  "the Windows program ($arch) under Wine, $(basename "$profile" .profile)"
viewed=$?
ended_itself=0
if kill -0 "$program" 2>/dev/null && [ "$(ps -o stat= -p "$program")" != Z ]; then
  kill "$program" 2>/dev/null
else
  ended_itself=1
fi
wait "$program"
status=$?
end_wine_session "$prefix"
sent=0
[ ! -s "$frames/frames.tsv" ] || sent=1
rm -rf "$frames" "$presses"
case "$viewed" in
  0 | 1) ;;
  # Ctrl-C, a closed terminal or a kill ended the viewer: the run ends as on q.
  129 | 130 | 143) viewed=0 ;;
  *) exit "$viewed" ;;
esac
if [ "$ended_itself" -eq 1 ]; then
  # A console report, or nothing at all.
  tr -d '\r' <"$work/program.log"
  echo "the program ended by itself with status $status"
  if [ "$sent" -eq 0 ] && [ "$status" -eq 0 ] && [ -z "${EZR_WINE_DISPLAY:-}" ]; then
    echo "before any frame: a refusal, whose message box needs a display ($no_box)"
  fi
  exit "$status"
fi
echo "the program and its Wine session ended"
