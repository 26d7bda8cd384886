#!/bin/bash
# What a command writes outside the clone: the home folder and /tmp are
# compared before and after it, and every entry it left there is listed.
#
#   tests/dev/footprint.sh [COMMAND ARGS...]     (default: ./dev test)
#
# Where a mount namespace can be made (as root), the command
# runs with an empty /tmp and an empty home folder of its own, so that every
# entry found there afterwards is the command's, whatever else runs on the
# machine. Elsewhere the real ones are compared: then what another program
# wrote meanwhile is listed too (the report says so). Status 0 when nothing
# was left, 1 with the list, else the command's own failure.
set -u
cd "$(dirname "$0")/../.."
[ $# -gt 0 ] || set -- ./dev test

# EZR_FOOTPRINT_PRIVATE_ONLY=1: without a namespace, skip (status 77) rather
# than compare the real ones, as a test run beside others does.
# As root, in a mount namespace of its own (a user's mapped to root there
# would make ./dev act as root).
if [ -z "${EZR_FOOTPRINT_INNER:-}" ] && [ "$(id -u)" -eq 0 ] && unshare --mount true 2>/dev/null; then
  EZR_FOOTPRINT_INNER=1 exec unshare --mount "$0" "$@"
fi

mkdir -p build
report=$(mktemp -d "$PWD/build/footprint.XXXXXX")
home=${HOME:-/root}
if [ -n "${EZR_FOOTPRINT_INNER:-}" ]; then
  mount -t tmpfs tmpfs /tmp
  mount -t tmpfs tmpfs "$home"
  how="an empty /tmp and home folder of its own"
elif [ "${EZR_FOOTPRINT_PRIVATE_ONLY:-0}" = 1 ]; then
  echo "SKIP: no mount namespace of its own can be made here (it needs root)"
  exit 77
else
  how="the real /tmp and home folder: entries of other programs made meanwhile are listed too"
fi

listing() {
  { find "$home" -mindepth 1 2>/dev/null; find /tmp -mindepth 1 2>/dev/null; } | sort
}
listing >"$report/before"
"$@"
status=$?
listing >"$report/after"
# An X server makes its socket folder where the system has not (it stays,
# as on a desktop); a socket left in it is listed.
new=$(comm -13 "$report/before" "$report/after" | grep -vx /tmp/.X11-unix)
rm -rf "$report"
echo
if [ -n "$new" ]; then
  echo "footprint: left outside the clone, with $how:"
  # The folders, not every file in them.
  awk 'NR == 1 || index($0, last "/") != 1 { print "  " $0; last = $0 }' <<<"$new"
  exit 1
fi
echo "footprint: nothing left in $home or /tmp, with $how"
exit "$status"
