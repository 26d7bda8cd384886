#!/bin/bash
# Whole-program runs of the real applet under Wine, in a prefix of their own.
#
#   run_program_tests.sh CASE ARCH WINE_RUN WORK_DIR APPLET_EXE EMULATOR_DLL [BOX_READER]
#
# CASE is one of:
#   no-manager     no LCD manager registered: the console report of kxLcdInit,
#                  then, after Enter, exit status 1
#   no-driver      our LCD manager emulator registered, no EZRTools driver: the
#                  display is opened, the driver refusal closes it again, no
#                  frame is sent, exit status 0
#   refusal-box    the same on a display (Xvfb): the refusal's message box
#                  appears with the applet's caption, text and one OK button,
#                  and holds the program until it is closed (BOX_READER reads
#                  and closes it; skipped, status 77, without Xvfb)
#   title-screen   emulator and test driver present on a supported processor:
#                  the emulator ends the process after three frames, which
#                  must be there and not blank. Skipped (status 77) on any
#                  other processor: CPUID is the processor's own under Wine,
#                  and the applet refuses an unsupported one before any frame.
# The cases share one prefix and set up the registry they need; run them one
# at a time. Wine's output only ever goes to files (see cmake/wine-run.sh).
set -u

case_name=$1
arch=$2
wine_run=$3
work=$4
applet=$5
emulator_dll=$6
box_reader=${7:-}

# The LCD manager calls of a start-up that is refused after the display opened.
all_calls="kxLcdInit kxLcdConnect kxLcdEnumerate kxLcdOpen kxLcdClose kxLcdDisconnect kxLcdDeInit "
server_key='HKLM\SOFTWARE\Classes\CLSID\{FE750200-B72E-11d9-829B-0050DA1A72D3}\ServerBinary'

fail() {
  echo "FAIL [$case_name/$arch]: $*"
  exit 1
}

winpath() {
  local p
  p=$(realpath -m "$1")
  echo "Z:${p//\//\\}"
}

# Ends the prefix's session, if any: a session keeps the display it began
# with (none, or an Xvfb that a case started), and message boxes follow it.
end_session() {
  WINEPREFIX=$prefix /usr/lib/wine/wineserver -k </dev/null >/dev/null 2>&1
  WINEPREFIX=$prefix /usr/lib/wine/wineserver -w </dev/null >/dev/null 2>&1
}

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
[ -d "$prefix" ] && end_session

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

  no-driver)
    wine_in "$prefix" reg add "$server_key" /ve /d "$(winpath "$emulator_dll")" /f \
      </dev/null >"$dir/reg.log" 2>&1 || fail "reg add failed: $(cat "$dir/reg.log")"
    mkdir -p "$dir/frames"
    # Should it reach the screens after all, the emulator ends it.
    EZR_LCD_EMU_LOG=$(winpath "$dir/calls.log") EZR_LCD_EMU_FRAMES=$(winpath "$dir/frames") \
      EZR_LCD_EMU_EXIT_AFTER_FRAMES=3 \
      wine_in "$prefix" "$applet" </dev/null >"$dir/stdout" 2>&1
    status=$?
    echo "--- calls ---"
    cat "$dir/calls.log" 2>/dev/null
    echo "--- standard output ---"
    cat "$dir/stdout"
    echo "--- exit status $status ---"
    [ "$status" -eq 0 ] || fail "exit status $status, expected 0"
    [ -s "$dir/calls.log" ] || fail "the emulator saw no call"
    calls=$(cut -f2 "$dir/calls.log" | tr '\n' ' ')
    [ "$calls" = "$all_calls" ] || fail "calls: '$calls', expected '$all_calls'"
    if ls "$dir/frames"/*.pgm >/dev/null 2>&1; then fail "a frame was sent"; fi
    ;;

  refusal-box)
    if ! command -v Xvfb >/dev/null || [ -z "$box_reader" ]; then
      echo "SKIP: needs Xvfb and the message box reader"
      exit 77
    fi
    Xvfb -displayfd 3 -nolisten tcp -screen 0 1024x768x24 3>"$dir/display" >"$dir/xvfb.log" 2>&1 &
    xvfb=$!
    trap 'end_session; kill "$xvfb" 2>/dev/null' EXIT
    for _ in $(seq 50); do [ -s "$dir/display" ] && break; sleep 0.1; done
    [ -s "$dir/display" ] || fail "Xvfb did not start: $(cat "$dir/xvfb.log")"
    export DISPLAY=":$(tr -d '\n' <"$dir/display")"
    export EZR_WINE_DISPLAY=$DISPLAY

    wine_in "$prefix" reg add "$server_key" /ve /d "$(winpath "$emulator_dll")" /f \
      </dev/null >"$dir/reg.log" 2>&1 || fail "reg add failed: $(cat "$dir/reg.log")"
    EZR_LCD_EMU_LOG=$(winpath "$dir/calls.log") EZR_LCD_EMU_EXIT_AFTER_FRAMES=3 \
      wine_in "$prefix" "$applet" </dev/null >"$dir/stdout" 2>&1 &
    applet_run=$!

    caption="EZR LCD Keyboard Applet"
    wine_in "$prefix" "$box_reader" "$caption" 60000 </dev/null >"$dir/box" 2>&1 ||
      fail "no message box titled '$caption' appeared: $(cat "$dir/box")"
    # The children's order is the system's; compare them sorted.
    tr -d '\r' <"$dir/box" | sort >"$dir/box.txt"
    echo "--- message box ---"
    cat "$dir/box.txt"
    want="button: OK
text: Error loading the EZRTools driver.  Make sure this driver is installed correctly."
    [ "$(cat "$dir/box.txt")" = "$want" ] || fail "the box is not the driver refusal"
    # The box holds the program: the display is still open.
    kill -0 "$applet_run" 2>/dev/null || fail "the program did not wait for the box"
    calls=$(cut -f2 "$dir/calls.log" | tr '\n' ' ')
    [ "$calls" = "kxLcdInit kxLcdConnect kxLcdEnumerate kxLcdOpen " ] ||
      fail "calls while the box is shown: '$calls'"
    if command -v import >/dev/null; then
      import -window root "$dir/message-box.png" >/dev/null 2>&1 &&
        echo "screenshot: $dir/message-box.png"
    fi

    wine_in "$prefix" "$box_reader" "$caption" 10000 close </dev/null >"$dir/box-close" 2>&1 ||
      fail "the box could not be closed: $(cat "$dir/box-close")"
    for _ in $(seq 120); do
      kill -0 "$applet_run" 2>/dev/null || break
      sleep 0.5
    done
    kill -0 "$applet_run" 2>/dev/null && fail "the program did not end once the box was closed"
    wait "$applet_run"
    status=$?
    echo "--- calls ---"
    cat "$dir/calls.log"
    echo "--- exit status $status ---"
    [ "$status" -eq 0 ] || fail "exit status $status, expected 0"
    calls=$(cut -f2 "$dir/calls.log" | tr '\n' ' ')
    [ "$calls" = "$all_calls" ] || fail "calls: '$calls', expected '$all_calls'"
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
