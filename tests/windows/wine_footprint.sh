#!/bin/bash
# One Wine session from a new prefix to its removal, with a display, as the
# suites run them: run by tests/dev/footprint.sh, which lists what it left
# outside the build tree.
#
#   wine_footprint.sh ARCH WINE_RUN PREFIX
set -u
arch=$1 wine_run=$2 prefix=$3
. "$(dirname "$0")/wine_helpers.sh"
mkdir -p "$(dirname "$prefix")"
start_xvfb "$prefix.xvfb" || { echo "FAIL: no Xvfb display"; exit 1; }
EZR_WINE_DISPLAY=$display "$wine_run" "$arch" "$prefix" cmd /c exit 0 </dev/null >"$prefix.log" 2>&1
status=$?
end_wine_session "$prefix"
kill "$xvfb"
wait "$xvfb"
[ "$status" -eq 0 ] || { cat "$prefix.log"; echo "FAIL: the session ended with $status"; exit 1; }
wine_remove_prefix "$prefix"
rm -f "$prefix.xvfb.display" "$prefix.xvfb.log" "$prefix.log"
echo "a session of a new $arch prefix, with a display, made and removed"
