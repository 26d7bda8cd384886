#!/bin/bash
# Whole-program runs of the real applet with our LCD manager emulator, with
# and without the test EZRTools driver, in the prefixes of driver_prefix.sh.
#
#   applet_runs.sh CASE ARCH WINE_RUN PREFIX WORK_DIR APPLET SETUP_EXE BOX_HELPER
#
# CASE:
#   no-driver       no driver in PREFIX: the driver refusal, then the display
#                   is closed, disconnected and de-initialised; no frame, 0
#   driver          the test driver in PREFIX, on a processor that is not of
#                   the supported family: the device is opened, the processor
#                   refusal follows without a single register read, same end
#   no-driver-box   as no-driver, and driver-box as driver, with a display
#   driver-box      (Xvfb): the message box is found by its caption, its text
#                   read back, a screenshot saved, and Return closes it
# Wine's output only ever goes to files: its background processes would keep
# a pipe open until the wineserver ends.
set -u
unset EZR_WINEPREFIX

case_name=$1 arch=$2 wine_run=$3 prefix=$4 work=$5 applet=$6 setup=$7 box_helper=$8

caption="EZR LCD Keyboard Applet"
driver_text="Error loading the EZRTools driver.  Make sure this driver is installed correctly."
processor_text="EZR LCD Keyboard Applet requires an EZR Tarvo family processor or better."

dir="$work/$case_name"
rm -rf "$dir"
mkdir -p "$dir/frames"
started=$(date +%s.%N)
xvfb_pid=
applet_pid=

fail() {
  echo "FAIL [$case_name/$arch]: $*"
  cleanup
  exit 1
}

cleanup() {
  [ -n "$applet_pid" ] && kill "$applet_pid" 2>/dev/null
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
  xvfb_pid=
  applet_pid=
}

. "$(dirname "$0")/../wine_helpers.sh"

show() {
  echo "--- $1 ---"
  [ -f "$1" ] && tr -d '\r' <"$1"
}

wine_in() {
  "$wine_run" "$arch" "$prefix" "$@"
}

case "$case_name" in
  no-driver | no-driver-box) refusal=$driver_text ;;
  driver | driver-box)
    refusal=$processor_text
    if grep -q 'AuthenticEZR' /proc/cpuinfo; then
      echo "SKIP: this host's processor is of the supported vendor"
      exit 77
    fi
    ;;
  *) echo "unknown case $case_name" >&2; exit 2 ;;
esac

# A session of the prefix keeps the display (or none) it started with: begin
# a new one, so that the box is shown or not as this case needs.
end_wine_session "$prefix"

if [[ "$case_name" == *-box ]]; then
  # A display of our own.
  for n in $(seq 91 140); do
    [ -e "/tmp/.X$n-lock" ] && continue
    Xvfb ":$n" -screen 0 800x600x24 -nolisten tcp >"$dir/xvfb.log" 2>&1 &
    xvfb_pid=$!
    for _ in $(seq 50); do
      [ -e "/tmp/.X11-unix/X$n" ] && break
      sleep 0.1
    done
    if kill -0 "$xvfb_pid" 2>/dev/null && [ -e "/tmp/.X11-unix/X$n" ]; then
      display=":$n"
      break
    fi
    xvfb_pid=
  done
  [ -n "$xvfb_pid" ] || fail "no Xvfb display could be started"
  export EZR_WINE_DISPLAY=$display
fi

if [[ "$case_name" == driver* ]]; then
  # The new session starts the driver again.
  wine_in "$setup" wait-interface 30 </dev/null >"$dir/setup.log" 2>&1 ||
    { show "$dir/setup.log"; fail "the driver's interface is not present"; }
fi

# The emulator's environment; should the applet reach its screens after all,
# the emulator ends it after one frame.
export EZR_LCD_EMU_LOG
export EZR_LCD_EMU_FRAMES
export EZR_LCD_EMU_EXIT_AFTER_FRAMES=1
EZR_LCD_EMU_LOG=$(winpath "$dir/calls.log")
EZR_LCD_EMU_FRAMES=$(winpath "$dir/frames")

if [[ "$case_name" == *-box ]]; then
  wine_in "$applet" </dev/null >"$dir/stdout" 2>&1 &
  applet_pid=$!

  window=
  for _ in $(seq 300); do
    DISPLAY=$display xdotool search --name "^$caption\$" >"$dir/windows.txt" 2>/dev/null
    window=$(head -n 1 "$dir/windows.txt")
    [ -n "$window" ] && break
    kill -0 "$applet_pid" 2>/dev/null || break
    sleep 0.1
  done
  [ -n "$window" ] || { show "$dir/stdout"; fail "no window with the caption \"$caption\""; }
  # Let it draw before reading and photographing it.
  sleep 1
  wine_in "$box_helper" "$caption" "$(winpath "$dir/box.txt")" 10 </dev/null \
    >"$dir/helper.log" 2>&1 || { show "$dir/helper.log"; fail "the box's text could not be read"; }
  # The whole screen, and the box with the frame Wine draws around it.
  DISPLAY=$display import -window root "$dir/screen.png" >"$dir/import.log" 2>&1
  DISPLAY=$display xdotool getwindowgeometry --shell "$window" >"$dir/geometry.txt" 2>&1
  X= Y= WIDTH= HEIGHT=
  # shellcheck disable=SC1091
  . "$dir/geometry.txt"
  [ -n "$WIDTH" ] || { show "$dir/geometry.txt"; fail "no geometry of the box"; }
  convert "$dir/screen.png" -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage "$dir/message-box.png" \
    >>"$dir/import.log" 2>&1
  [ -s "$dir/message-box.png" ] || { show "$dir/import.log"; fail "no screenshot"; }
  echo "screenshot: $dir/message-box.png (${WIDTH}x${HEIGHT})"
  show "$dir/box.txt"
  tr -d '\r' <"$dir/box.txt" >"$dir/box.clean"
  grep -qxF "caption: $caption" "$dir/box.clean" || fail "caption not \"$caption\""
  grep -qxF "static: $refusal" "$dir/box.clean" || fail "text not \"$refusal\""
  grep -qxF "button: OK" "$dir/box.clean" || fail "no OK button"
  [ "$(grep -c '^static: ' "$dir/box.clean")" -eq 1 ] || fail "more than one text in the box"

  # The box waits; Return presses its OK button.
  kill -0 "$applet_pid" 2>/dev/null || fail "the applet did not wait for the box"
  # While the box is shown the display is open and nothing else has happened.
  shown=$(cut -f 2 "$dir/calls.log" | tr -d '\r' | tr '\n' ' ' | sed 's/ $//')
  [ "$shown" = "kxLcdInit kxLcdConnect kxLcdEnumerate kxLcdOpen" ] ||
    fail "calls while the box is shown: '$shown'"
  DISPLAY=$display xdotool windowfocus --sync "$window" key Return >"$dir/xdotool.log" 2>&1
  for _ in $(seq 200); do
    kill -0 "$applet_pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -0 "$applet_pid" 2>/dev/null && fail "Return did not close the box"
  wait "$applet_pid"
  status=$?
  applet_pid=
  kill "$xvfb_pid" 2>/dev/null
  xvfb_pid=
else
  # Without a display the box returns at once.
  wine_in "$applet" </dev/null >"$dir/stdout" 2>&1
  status=$?
fi

show "$dir/stdout"
show "$dir/calls.log"
echo "--- exit status $status ---"
[ "$status" -eq 0 ] || fail "exit status $status, expected 0"
grep -q 'press enter to exit' "$dir/stdout" && fail "a console report was written"

# The display was opened, then shut down in order, and nothing else.
cut -f 2 "$dir/calls.log" | tr -d '\r' >"$dir/calls.names"
expected="kxLcdInit kxLcdConnect kxLcdEnumerate kxLcdOpen kxLcdClose kxLcdDisconnect kxLcdDeInit"
actual=$(tr '\n' ' ' <"$dir/calls.names" | sed 's/ $//')
[ "$actual" = "$expected" ] || fail "calls: '$actual', expected '$expected'"
# Every call succeeded (last column 0).
awk -F '\t' '{ if ($4 + 0 != 0) bad = 1 } END { exit bad }' "$dir/calls.log" ||
  fail "a call to the manager failed"
[ -z "$(ls -A "$dir/frames" | grep -v '^frames.tsv$')" ] || fail "a frame was sent"

if [[ "$case_name" == driver* ]]; then
  # The close reaches the driver a while after the handle goes: read the log
  # until it holds the close and then stays the same.
  previous=
  for _ in $(seq 30); do
    wine_in "$setup" log "$(winpath "$dir/driver.log")" </dev/null >>"$dir/setup.log" 2>&1 ||
      fail "reading the driver's log failed"
    current=$(tr -d '\r' <"$dir/driver.log" | tr '\n' '|')
    [[ "$current" == *"close|" && "$current" == "$previous" ]] && break
    previous=$current
    sleep 0.3
  done
  show "$dir/driver.log"
  # Identification stops at the vendor string: not one register is read.
  actual=$(tr -d '\r' <"$dir/driver.log" | tr '\n' '|')
  [ "$actual" = "open accepted|close|" ] ||
    fail "driver requests: '$actual', expected 'open accepted|close|'"
fi

cleanup
echo "PASS [$case_name/$arch] in $(echo "$(date +%s.%N) - $started" | bc) s"
