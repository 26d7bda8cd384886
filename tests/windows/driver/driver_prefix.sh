#!/bin/bash
# A Wine prefix of the driver tests' own, made before them and removed after.
#
#   driver_prefix.sh setup ARCH WINE_RUN PREFIX EMULATOR_DLL SETUP_EXE [DRIVER_SYS PROFILE]
#   driver_prefix.sh run ARCH WINE_RUN PREFIX SETUP_EXE PROGRAM [ARGS...]
#   driver_prefix.sh teardown PREFIX
#
# setup makes a fresh prefix (through WINE_RUN, which boots it and waits for
# its first session to settle), registers our LCD manager emulator as the
# manager with the setup program and, when the driver is given, installs the
# test EZRTools driver with the register values of PROFILE. teardown ends the prefix's
# wineserver and removes the prefix (kept when EZR_KEEP_PREFIX=1). run runs
# PROGRAM in the prefix once its driver is up.
# Wine's output only ever goes to files: its background processes would keep
# a pipe open.
set -u
unset EZR_WINEPREFIX

. "$(dirname "$0")/../wine_helpers.sh"

show() {
  echo "--- $1 ---"
  tr -d '\r' <"$1"
}

case "${1:-}" in
  setup)
    arch=$2 wine_run=$3 prefix=$4 emulator_dll=$5 setup_exe=$6
    shift 6
    started=$(date +%s.%N)
    end_wine_session "$prefix"
    wine_remove_prefix "$prefix"
    mkdir -p "$(dirname "$prefix")"
    log="$prefix.setup.log"
    "$wine_run" "$arch" "$prefix" "$setup_exe" register-manager "$(winpath "$emulator_dll")" \
      </dev/null >"$log" 2>&1
    status=$?
    if [ "$status" -ne 0 ]; then
      show "$log"
      echo "FAIL: registering the LCD manager emulator: status $status"
      exit 1
    fi
    # Xvfb runs no window manager: Wine then draws the frames and captions of
    # its windows itself, so that screenshots show them.
    "$wine_run" "$arch" "$prefix" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f \
      </dev/null >>"$log" 2>&1 || { show "$log"; echo "FAIL: setting up Wine's X11 driver"; exit 1; }
    if [ $# -eq 2 ]; then
      "$wine_run" "$arch" "$prefix" "$setup_exe" install "$(winpath "$1")" "$(winpath "$2")" \
        </dev/null >>"$log" 2>&1
      status=$?
      show "$log"
      if [ "$status" -ne 0 ]; then
        echo "FAIL: installing the test driver: status $status"
        exit 1
      fi
    fi
    echo "prefix $prefix ready after $(echo "$(date +%s.%N) - $started" | bc) s"
    ;;
  run)
    # The driver of this session must answer an open first: an earlier test
    # may have ended the session (the next one starts the driver anew) or
    # left the driver dead, which is then said once, not by every case.
    arch=$2 wine_run=$3 prefix=$4 setup_exe=$5
    shift 5
    "$wine_run" "$arch" "$prefix" "$setup_exe" wait-interface 60 </dev/null >"$prefix.wait.log" 2>&1 ||
      { show "$prefix.wait.log"; echo "FAIL: the driver did not come up"; exit 1; }
    exec "$wine_run" "$arch" "$prefix" "$@"
    ;;
  teardown)
    prefix=$2
    end_wine_session "$prefix"
    if [ "${EZR_KEEP_PREFIX:-0}" != 1 ]; then
      wine_remove_prefix "$prefix"
      rm -f "$prefix.setup.log" "$prefix.wait.log"
    fi
    echo "prefix $prefix ended"
    ;;
  *)
    echo "usage: $0 setup ARCH WINE_RUN PREFIX EMULATOR_DLL SETUP_EXE [DRIVER_SYS PROFILE]" >&2
    echo "       $0 run ARCH WINE_RUN PREFIX SETUP_EXE PROGRAM [ARGS...]" >&2
    echo "       $0 teardown PREFIX" >&2
    exit 2
    ;;
esac
