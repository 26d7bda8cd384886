#!/bin/bash
# A program in a prefix with the test driver, once the driver is up.
#
#   driver_prefix.sh run ARCH WINE_RUN PREFIX SETUP_EXE PROGRAM [ARGS...]
#
# The prefix is a copy of the driver template (scripts/wine-prefix.sh), whose
# first session starts the driver anew; a driver that does not come up is
# said once, not by every case.
# Wine's output only ever goes to files: its background processes would keep
# a pipe open.
set -u
unset EZR_WINEPREFIX

. "$(dirname "$0")/../wine_helpers.sh"

case "${1:-}" in
  run)
    arch=$2 wine_run=$3 prefix=$4 setup_exe=$5
    shift 5
    rm -f "$prefix.wait.log"
    driver_up "$arch" "$wine_run" "$prefix" "$setup_exe" "$prefix.wait.log" ||
      { echo "FAIL: the driver did not come up"; exit 1; }
    rm -f "$prefix.wait.log"
    exec "$wine_run" "$arch" "$prefix" "$@"
    ;;
  *)
    echo "usage: $0 run ARCH WINE_RUN PREFIX SETUP_EXE PROGRAM [ARGS...]" >&2
    exit 2
    ;;
esac
