#!/bin/bash
# Runs the message box style test under Wine with a display of its own (Xvfb),
# in a prefix of its own whose session begins with that display; the prefix
# goes afterwards.
#   message_box_style.sh ARCH WINE_RUN WORK PROGRAM
set -u
arch=$1 wine_run=$2 work=$3 program=$4
. "$(dirname "$0")/wine_helpers.sh"
prefix=$work/wineprefix
mkdir -p "$work"
end_wine_session "$prefix"
start_xvfb "$work/xvfb" || { echo "no X server"; exit 1; }
EZR_WINE_DISPLAY=$display "$wine_run" "$arch" "$prefix" "$program" </dev/null
status=$?
end_wine_session "$prefix"
kill "$xvfb" 2>/dev/null
wait "$xvfb" 2>/dev/null
[ -n "${EZR_KEEP_PREFIX:-}" ] || wine_remove_prefix "$prefix"
exit $status
