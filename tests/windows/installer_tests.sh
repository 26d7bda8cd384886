#!/bin/bash
# The installer under Wine, in a new prefix of its own (a copy of the plain
# template, scripts/wine-prefix.sh, which removes it after the run):
#   silent install with the defaults: the files in the per-user folder, the
#     Run value and the uninstall entry, and nothing else written;
#   the installed program runs (no LCD manager: the console report, status 1);
#   installer, uninstaller and program carry the same version, and the
#     installer asks for no administrator rights;
#   an upgrade over the running program ends it, and keeps one entry and one
#     Run value; one with /NOAUTOSTART drops the Run value;
#   the silent uninstall leaves the prefix as it was before;
#   an upgrade from an earlier version with /D=PATH moves the install
#     elsewhere, with one entry that names the new version; its uninstaller
#     ends the running program and keeps a file of the user's and another
#     program's Run value;
#   the last page of an install through the pages (with a display) says,
#     where the LCD manager's key is missing, that the applet needs the
#     manager and shows nothing until it is installed, and says nothing of it
#     where the key is there (the silent installs above ran without it);
#   all of it without a network where one can be taken away.
#
#   installer_tests.sh ARCH WINE_RUN WORK_DIR PREFIX SETUP_EXE EARLIER_SETUP_EXE APPLET_EXE
#                      PROBE_EXE README WINDOW_TEXT_EXE DRIVER_SETUP_EXE
# EARLIER_SETUP_EXE is an installer of the same files for an earlier version;
# WINDOW_TEXT_EXE writes the texts of a window (driver/message_box_text.cpp);
# DRIVER_SETUP_EXE (the test driver's setup program) registers an LCD manager.
set -u

arch=$1
wine_run=$2
work=$3
prefix=$4
setup=$5
earlier_setup=$6
applet=$7
probe=$8
readme=$9
window_text=${10}
driver_setup=${11}

# Nothing in the installer or the uninstaller may need a network: where the
# system allows it, the whole run goes into a network namespace of its own,
# without even a loopback interface.
# (The namespace made here is told by its identity, not by a variable alone,
# which a caller's environment could hold.)
outer_net=${EZR_INSTALLER_OUTER_NET:-}
unset EZR_INSTALLER_OUTER_NET
if [ -z "$outer_net" ] && unshare --net true 2>/dev/null; then
  EZR_INSTALLER_OUTER_NET=$(readlink /proc/self/ns/net) exec unshare --net "$0" "$@"
fi
network="no network"
[ -n "$outer_net" ] && [ "$(readlink /proc/self/ns/net)" != "$outer_net" ] ||
  network="with the network (unshare --net is not allowed here)"

. "$(dirname "$0")/wine_helpers.sh"

step=start
fail() {
  echo "FAIL [installer/$arch, $step]: $*"
  [ "${EZR_KEEP_RUNS:-0}" = 1 ] && echo "records kept: $work" || rm -rf "$work"
  exit 1
}

started=$(date +%s)
rm -rf "$work"
mkdir -p "$work"

wine_in() {
  "$wine_run" "$arch" "$prefix" "$@"
}

# A program's own run ends before all it started has: the uninstaller hands
# over to a copy of itself and returns at once. Waiting for the prefix's
# server to end waits for every process of the prefix (and writes the
# registry to its files).
settle() {
  (
    wine_env "$prefix"
    /usr/lib/wine/wineserver -w </dev/null >/dev/null 2>&1
  )
}

# Every file and folder under C:, and every registry value as one
# "[key] name=data" line, sorted. Timestamps are left out.
snapshot() {
  settle
  (cd "$prefix/drive_c" && find . -mindepth 1 | sort) >"$work/$1.files"
  local hive
  for hive in system user userdef; do
    awk '/^\[/ { sub(/\] [0-9]+$/, "]"); key = $0; next }
         /^#/ || /^$/ || /^WINE REGISTRY/ { next }
         { print key " " $0 }' "$prefix/$hive.reg"
  done | sort >"$work/$1.reg"
}

# Lines in snapshot $2 that are not in $1 (and the reverse with "-"), less
# what Wine itself changes in every session: the display driver's date (a
# run across midnight sees its day change too).
# Wine runs every program with administrator rights, so NSIS's request to
# delete the uninstaller's temporary copy at restart is written too; it is
# kept out when it names only that copy and the copy is gone.
changes() {
  local kind
  for kind in files reg; do
    diff "$work/$1.$kind" "$work/$2.$kind" | sed -n 's/^> /+ /p; s/^< /- /p'
  done | grep -v 'Control\\\\Class\\\\{4D36E968-E325-11CE-BFC1-08002BE10318}\\\\0000\] "DriverDate\(Data\)\{0,1\}"=' |
    while IFS= read -r line; do
      if [[ $line == *'Session Manager] "PendingFileRenameOperations"='* ]] && only_temp_copies "$line"; then
        continue
      fi
      echo "$line"
    done
}

only_temp_copies() {
  local data=${1#*=str(7):\"} entry path
  data=${data%\"}
  while IFS= read -r entry; do
    [ -z "$entry" ] && continue
    [[ $entry =~ ^'\\??\\C:\\users\\'[^\\]+'\\Temp\\~nsu'[0-9A-Za-z]*'.tmp'('\\Un'[_A-Za-z]*'.exe')?$ ]] || return 1
    path=${entry#'\\??\\C:'}
    path=${path//\\\\//}
    [ -e "$prefix/drive_c$path" ] && return 1
  done < <(sed 's/\\0/\n/g' <<<"$data")
  return 0
}

# Registry text as the .reg files hold it: backslashes doubled, quotes escaped.
reg_text() {
  local s=${1//\\/\\\\}
  echo "${s//\"/\\\"}"
}

uninstall_key='[Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\EZR LCD Keyboard Applet]'
run_key='[Software\\Microsoft\\Windows\\CurrentVersion\\Run]'
product='EZR LCD Keyboard Applet'

expect_reg() {
  grep -qxF -- "$1" "$work/$2.reg" || fail "no registry line $1"
}

# The install in Windows folder $1 (C:\...) in snapshot $2: files, entry,
# and the Run value unless $3 is "no-run".
check_installed() {
  local win=$1 snap=$2 with_run=${3:-run} unix
  unix="$prefix/drive_c/$(sed 's/^C:\\//; s/\\/\//g' <<<"$win")"
  local name
  for name in ezr-lcd-applet.exe README-windows.txt uninstall.exe; do
    [ -f "$unix/$name" ] || fail "$win\\$name missing"
  done
  cmp -s "$readme" "$unix/README-windows.txt" || fail "README-windows.txt differs from the source"
  expect_reg "$uninstall_key \"DisplayName\"=\"$product\"" "$snap"
  expect_reg "$uninstall_key \"DisplayVersion\"=\"$version\"" "$snap"
  expect_reg "$uninstall_key \"InstallLocation\"=\"$(reg_text "$win")\"" "$snap"
  expect_reg "$uninstall_key \"UninstallString\"=\"$(reg_text "\"$win\\uninstall.exe\"")\"" "$snap"
  # One entry and one Run value of ours (or none), however often it was installed.
  local entries runs expected_runs=0
  if [ "$with_run" = run ]; then
    expect_reg "$run_key \"$product\"=\"$(reg_text "\"$win\\ezr-lcd-applet.exe\"")\"" "$snap"
    expected_runs=1
  fi
  entries=$(grep -cF "\"DisplayName\"=\"$product\"" "$work/$snap.reg")
  runs=$(grep -F "$run_key " "$work/$snap.reg" | grep -ciF 'ezr-lcd-applet.exe')
  [ "$entries" -eq 1 ] || fail "$entries uninstall entries"
  [ "$runs" -eq "$expected_runs" ] || fail "$runs Run values, expected $expected_runs"
}

# Only our folder, our Run value and our entry changed from $1 to $2.
check_only_ours() {
  local line
  while IFS= read -r line; do
    case "$line" in
      "+ $3"*) ;;
      "+ $uninstall_key "*) ;;
      "+ $run_key \"$product\"="*) ;;
      *) fail "the installer changed more than its own: $line" ;;
    esac
  done < <(changes "$1" "$2")
}

# Starts the installed program $1, which reports the missing LCD manager and
# then waits for Enter on an input that never comes, as a running applet
# holds its file. Straight through the loader: wine-run.sh gives a program
# in the background no standard input of ours.
holder=
running=
start_program() {
  local loader=/usr/lib/wine/wine64
  [ "$arch" = x86 ] && loader=/usr/lib/wine/wine
  rm -f "$work/hold"
  mkfifo "$work/hold"
  sleep 300 >"$work/hold" 2>/dev/null </dev/null &
  holder=$!
  (
    wine_env "$prefix"
    exec env -u DISPLAY "$loader" "$1" <"$work/hold" >"$work/running.log" 2>&1
  ) &
  running=$!
  sleep 3
  kill -0 "$running" 2>/dev/null || fail "the program did not stay: $(cat "$work/running.log")"
}
# Never leave them behind (they keep CTest's output open).
# A failed step leaves the prefix, not its session.
trap '[ -n "$holder" ] && kill "$holder" 2>/dev/null; [ -n "$running" ] && kill "$running" 2>/dev/null
  [ -n "${installer:-}" ] && kill "$installer" 2>/dev/null && end_wine_session "$prefix"
  [ -n "${xvfb:-}" ] && kill "$xvfb" 2>/dev/null' EXIT

# The program started by start_program has been ended.
expect_program_ended() {
  local ended=0 tries
  for tries in $(seq 20); do
    kill -0 "$running" 2>/dev/null || { ended=1; break; }
    sleep 0.5
  done
  kill "$holder" 2>/dev/null
  wait "$holder" 2>/dev/null
  if [ "$ended" -eq 0 ]; then
    kill "$running" 2>/dev/null
    wait "$running" 2>/dev/null
    fail "the running program was not ended"
  fi
  wait "$running" 2>/dev/null
}

probe() {
  wine_in "$probe" "$1" </dev/null >"$work/$2.version" 2>&1 || fail "version probe of $1: $(cat "$work/$2.version")"
  tr -d '\r' <"$work/$2.version" >"$work/$2.version.txt"
}

# The version of the program's own resource, from the program.
step=prefix
wine_in cmd /c exit 0 </dev/null >"$work/boot.log" 2>&1 || fail "no prefix: $(cat "$work/boot.log")"
snapshot before
user=$(ls "$prefix/drive_c/users" | grep -vx Public | head -n 1)
default_dir="C:\\users\\$user\\AppData\\Local\\Programs\\$product"
default_rel="./users/$user/AppData/Local/Programs"

step=versions
probe "$(winpath "$applet")" applet
probe "$(winpath "$setup")" setup
version=$(sed -n 's/^ProductVersion=//p' "$work/applet.version.txt")
[ -n "$version" ] && [ "$version" != "<missing>" ] || fail "the program has no version: $(cat "$work/applet.version.txt")"

step="silent install"
wine_in "$setup" /S </dev/null >"$work/install.log" 2>&1 || fail "setup /S: status $?: $(cat "$work/install.log")"
snapshot installed
check_installed "$default_dir" installed
check_only_ours before installed "$default_rel"

step=versions
probe "$default_dir\\uninstall.exe" uninstaller
for who in setup uninstaller; do
  for key in fixed-file-version fixed-product-version ProductName ProductVersion FileVersion; do
    mine=$(grep "^$key=" "$work/applet.version.txt")
    theirs=$(grep "^$key=" "$work/$who.version.txt")
    [ -n "$mine" ] && [ "$mine" = "$theirs" ] || fail "$who: '$theirs', the program: '$mine'"
  done
  grep -qx 'execution-level=asInvoker' "$work/$who.version.txt" ||
    fail "$who asks for more than the user's rights: $(grep execution-level "$work/$who.version.txt")"
done

step="installed program"
printf '\n' >"$work/stdin"
wine_in "$default_dir\\ezr-lcd-applet.exe" <"$work/stdin" >"$work/program.log" 2>&1
status=$?
tr -d '\r' <"$work/program.log" >"$work/program.txt"
[ "$status" -eq 1 ] || fail "exit status $status, expected 1: $(cat "$work/program.txt")"
[ "$(head -n 1 "$work/program.txt")" = "kxLcdInit: error 0x000006ba occurred:" ] ||
  fail "no console report: $(cat "$work/program.txt")"

step="upgrade over a running program"
start_program "$default_dir\\ezr-lcd-applet.exe"
wine_in "$setup" /S </dev/null >"$work/upgrade.log" 2>&1 || fail "setup /S: status $?: $(cat "$work/upgrade.log")"
expect_program_ended
snapshot upgraded
check_installed "$default_dir" upgraded

step="upgrade without start at logon"
wine_in "$setup" /S /NOAUTOSTART </dev/null >"$work/upgrade-norun.log" 2>&1 ||
  fail "setup /S /NOAUTOSTART: status $?: $(cat "$work/upgrade-norun.log")"
snapshot upgraded-norun
check_installed "$default_dir" upgraded-norun no-run

step="silent uninstall"
wine_in "$default_dir\\uninstall.exe" /S </dev/null >"$work/uninstall.log" 2>&1 ||
  fail "uninstall /S: status $?: $(cat "$work/uninstall.log")"
snapshot uninstalled
left=$(changes before uninstalled)
[ -z "$left" ] || fail "left behind or changed: $left"

step="earlier version"
wine_in "$earlier_setup" /S </dev/null >"$work/install-earlier.log" 2>&1 ||
  fail "earlier setup /S: status $?: $(cat "$work/install-earlier.log")"
snapshot earlier
earlier_version=$(sed -n 's/.*"DisplayVersion"="\(.*\)"$/\1/p' "$work/earlier.reg")
[ -n "$earlier_version" ] && [ "$earlier_version" != "$version" ] ||
  fail "the earlier installer's entry says '$earlier_version'"

step="upgrade into another folder"
other_dir='C:\Tools\EZR Applet'
# /D= takes the rest of the command line, spaces and all, unquoted: typed
# as an administrator's script would, not quoted argument by argument.
printf '"%s" /S /D=%s\r\nexit /b %%errorlevel%%\r\n' "$(winpath "$setup")" "$other_dir" >"$work/install-d.cmd"
wine_in cmd /d /c "$(winpath "$work/install-d.cmd")" </dev/null >"$work/install-d.log" 2>&1 ||
  fail "setup /S /D: status $?: $(cat "$work/install-d.log")"
snapshot installed-d
check_installed "$other_dir" installed-d
check_only_ours before installed-d "./Tools"
[ ! -e "$prefix/drive_c/$default_rel" ] || fail "the earlier install's folder is still there"

step="uninstall keeps the user's own"
echo "my notes" >"$prefix/drive_c/Tools/EZR Applet/my-notes.txt"
wine_in reg add 'HKCU\Software\Microsoft\Windows\CurrentVersion\Run' /v "Other Program" \
  /d 'C:\Other\other.exe' /f </dev/null >"$work/reg.log" 2>&1 || fail "reg add: $(cat "$work/reg.log")"
start_program "$other_dir\\ezr-lcd-applet.exe"
wine_in "$other_dir\\uninstall.exe" /S </dev/null >"$work/uninstall-d.log" 2>&1 ||
  fail "uninstall /S: status $?: $(cat "$work/uninstall-d.log")"
expect_program_ended
snapshot uninstalled-d
expected=$(printf '%s\n' "+ ./Tools" "+ ./Tools/EZR Applet" "+ ./Tools/EZR Applet/my-notes.txt" \
  "+ $run_key \"Other Program\"=\"C:\\\\Other\\\\other.exe\"")
left=$(changes before uninstalled-d)
[ "$left" = "$expected" ] || fail "expected only the user's file and value to stay; changes: $left"

# page_shows TEXT: the installer's window shows a control with TEXT in
# $work/page.txt within about a minute and a half. Each read of the
# window's texts has a limit of its own, so that a window that stops
# answering cannot block the walk: a read it did not answer is asked again
# (on a loaded machine a busy window misses a few seconds), and at the end
# of the page's time the walk says the page it was on ($page_seen), the one
# awaited and what the last read saw.
page_seen="none yet"
page_shows() {
  local deadline=$((SECONDS + 90)) status unanswered=
  while [ $SECONDS -lt $deadline ]; do
    EZR_WINE_TIMEOUT=60 wine_in "$window_text" "$product Setup " "$(winpath "$work/page.txt")" 1 \
      </dev/null >"$work/window-text.log" 2>&1
    status=$?
    if [ $status -eq 0 ] && tr -d '\r' <"$work/page.txt" | grep -qF -- "$1"; then
      page_seen=$1
      return 0
    fi
    case $status in
      0 | 1) unanswered= ;;
      4) unanswered=$(tr -d '\r' <"$work/window-text.log") ;;
      *) walk_stopped "$1" "$(tr -d '\r' <"$work/window-text.log")" ;;
    esac
    kill -0 "$installer" 2>/dev/null || walk_stopped "$1" "the installer ended"
    sleep 0.5
  done
  [ -z "$unanswered" ] || walk_stopped "$1" "not shown within 90 s: $unanswered"
  walk_stopped "$1" "not shown within 90 s; the window showed: $(tr -d '\r' <"$work/page.txt" 2>/dev/null)"
}

# walk_stopped PAGE WHY: fails with the page the walk stopped on.
walk_stopped() {
  fail "the page walk stopped on page \"$page_seen\" before page \"$1\": $2"
}

# finish_page: through the pages of an install with Return; the last page's
# texts end in $work/finish.txt.
finish_page() {
  local page
  start_xvfb "$work/xvfb" >"$work/xvfb.out" || fail "no Xvfb display: $(cat "$work/xvfb.out")"
  # The session starts anew, with the display.
  end_wine_session "$prefix"
  export EZR_WINE_DISPLAY=$display
  wine_in "$setup" </dev/null >"$work/pages.log" 2>&1 &
  installer=$!
  page_seen="none yet"
  for page in "Choose Install Location" "Choose Components"; do
    page_shows "$page"
    DISPLAY=$EZR_WINE_DISPLAY xdotool search --name "^$product Setup" windowfocus --sync key Return \
      >"$work/xdotool.log" 2>&1 || fail "xdotool on page \"$page\": $(cat "$work/xdotool.log")"
  done
  page_shows "Completing $product Setup"
  tr -d '\r' <"$work/page.txt" >"$work/finish.txt"
  unset EZR_WINE_DISPLAY
  end_wine_session "$prefix"
  kill "$xvfb"
  wait "$xvfb" "$installer" 2>/dev/null
  xvfb= installer=
}

missing_note="The applet needs the keyboard's LCD manager, which is not installed: it will show nothing until the LCD manager is installed."
xvfb= installer=
# key | a line the last page must show | a line it must not show
for row in "absent|$missing_note|Click Finish to close Setup." \
  "present|Click Finish to close Setup.|$missing_note"; do
  IFS='|' read -r key shown not_shown <<<"$row"
  step="last page, manager $key"
  if [ "$key" = present ]; then
    wine_in "$driver_setup" register-manager 'C:\Manager\server.dll' </dev/null >"$work/reg.log" 2>&1 ||
      fail "register-manager: $(cat "$work/reg.log")"
  fi
  finish_page
  grep -qxF -- "$shown" "$work/finish.txt" || fail "no line \"$shown\": $(cat "$work/finish.txt")"
  ! grep -qxF -- "$not_shown" "$work/finish.txt" || fail "the line \"$not_shown\" is shown"
done

settle
rm -rf "$work"
echo "PASS [installer/$arch] in $(($(date +%s) - started)) s, $network"
