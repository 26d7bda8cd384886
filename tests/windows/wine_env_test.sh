#!/bin/bash
# Wine commands take nothing of the caller's environment: under one as
# hostile as a user's could be (a WINEARCH of the other kind, Wine's
# messages on, its server, loader and DLLs elsewhere, a preload of the
# host's class, which the x86 loader refuses aloud, a display that does not
# exist, a TMPDIR of the caller's own),
# a program run through the runner, and one started straight through the
# loader in the prefix's environment (as the installer's test starts the
# installed program), print exactly what the program prints, and the
# caller's TMPDIR stays empty; and a program's own environment holds none of
# the caller's settings beside the allow-list (scripts/wine-env.sh).
#
#   wine_env_test.sh ARCH WINE_RUN PREFIX WORK_DIR
set -u
arch=$1 wine_run=$2 prefix=$3 work=$4
here=$(dirname "$0")
rm -rf "$work"
mkdir -p "$work/caller-tmp"
loader=/usr/lib/wine/wine64 other_arch=win32
[ "$arch" = x86 ] && loader=/usr/lib/wine/wine other_arch=win64

hostile=(WINEARCH=$other_arch WINEPREFIX=/nonexistent DISPLAY=:77 WINEDEBUG=warn+all
  "WINEDLLOVERRIDES=*=d" WINESERVER=/nonexistent/wineserver WINELOADER=/nonexistent/wine
  WINEDLLPATH=/nonexistent LD_PRELOAD=/usr/lib/x86_64-linux-gnu/libm.so.6 XAUTHORITY=/nonexistent
  "TMPDIR=$work/caller-tmp" "XDG_CONFIG_HOME=$work/caller-tmp/config"
  "XDG_DATA_HOME=$work/caller-tmp/data" "XDG_CACHE_HOME=$work/caller-tmp/cache" LANGUAGE=de
  CALLER_SETTING=leaked GTEST_FILTER=NoSuch.*)

failed=0
# how | the command, run under the hostile environment
for row in "through the runner|\"\$0\" $arch \"\$1\" cmd /c echo said" \
  "through the loader|. \"\$2/wine_helpers.sh\"; wine_env \"\$1\"; exec $loader cmd /c echo said"; do
  IFS='|' read -r how command <<<"$row"
  env "${hostile[@]}" bash -c "$command" "$wine_run" "$prefix" "$here" </dev/null \
    >"$work/out" 2>&1
  status=$?
  said=$(tr -d '\r' <"$work/out")
  if [ "$status" -ne 0 ] || [ "$said" != said ]; then
    echo "FAIL [wine environment/$arch] $how: status $status, printed:"
    head -n 20 <<<"$said"
    failed=1
  fi
done
# What a program sees of its environment (cmd's set lists it).
env "${hostile[@]}" "$wine_run" "$arch" "$prefix" cmd /c set </dev/null >"$work/set" 2>&1
status=$?
leaked=$(tr -d '\r' <"$work/set" | grep -E '^(CALLER_SETTING|GTEST_FILTER|DISPLAY|XAUTHORITY|LANGUAGE|LD_PRELOAD)=')
if [ "$status" -ne 0 ] || [ -n "$leaked" ] || ! grep -q '^PATH=' "$work/set"; then
  echo "FAIL [wine environment/$arch] the program's environment: status $status, the caller's:"
  echo "${leaked:-(none)}"
  head -n 40 "$work/set"
  failed=1
fi
left=$(find "$work/caller-tmp" -mindepth 1)
[ -z "$left" ] || { echo "FAIL [wine environment/$arch]: left in the caller's TMPDIR: $left"; failed=1; }
[ $failed -eq 0 ] || exit 1
rm -rf "$work"
echo "PASS [wine environment/$arch]"
