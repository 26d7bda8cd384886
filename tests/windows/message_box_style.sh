#!/bin/bash
# Runs the message box style test under Wine with a display of its own (Xvfb),
# in PREFIX (a fresh copy whose session begins with that display).
#   message_box_style.sh ARCH WINE_RUN WORK PREFIX PROGRAM
set -u
arch=$1 wine_run=$2 work=$3 prefix=$4 program=$5
. "$(dirname "$0")/wine_helpers.sh"
mkdir -p "$work"
end_wine_session "$prefix"
start_xvfb "$work/xvfb" || { echo "no X server"; exit 1; }
EZR_WINE_DISPLAY=$display "$wine_run" "$arch" "$prefix" "$program" </dev/null
status=$?
end_wine_session "$prefix"
kill "$xvfb" 2>/dev/null
wait "$xvfb" 2>/dev/null
exit $status
