#!/bin/bash
# Whole-program runs of the real applet under Wine, with our LCD manager
# emulator, in the shared prefixes of driver/driver_prefix.sh.
#
#   program_runs.sh CASE ARCH PREFIX WORK_DIR
#
# The programs and tools come from the environment (tests/windows/CMakeLists.txt
# sets them): EZR_WINE_RUN, EZR_APPLET, EZR_APPLET_REWRITTEN (its copy with the
# CPUID sites rewritten), EZR_DRIVER_SETUP, EZR_BOX_HELPER, EZR_CPUID_TRAP,
# EZR_SIMULATOR, EZR_PROFILE_DIR, EZR_TEST_PROFILE_DIR and
# EZR_DRIVER_TEST_PROFILE (the driver prefix's own values, put back after a run).
#
# CASE:
#   no-manager         no LCD manager registered: the console report of
#                      kxLcdInit, then, after Enter, exit status 1
#   refusal-driver     the processor of tarvo-nodriver in a prefix without the
#                      driver: the driver refusal; the display is closed,
#                      disconnected and de-initialised; no frame; status 0
#   refusal-vendor     the processor of other-vendor, driver installed: the
#                      processor refusal after the driver's open and before
#                      any register read; the same end
#   refusal-family     later-family: the processor refusal, the same end
#   *-box              (refusal-driver-box, ...) the same with a display
#                      (Xvfb): the box's caption and text are read back, a
#                      screenshot saved, and Return closes it
#   parity-NofM        share N of M (every Mth, from the Nth) of the profiles:
#                      every shipped profile Wine can represent, and the test
#                      profiles in profiles/ (a two-processor machine whose
#                      process may run on processor 2 only): the frames of a
#                      walk around the ring and back must equal the
#                      simulator's for the same profile and buttons
#   parity-rewritten   the same for one profile, always on the rewritten copy:
#                      where the kernel traps CPUID, this keeps the other way
#                      tested too
# The processor refusals and the parity runs give the program the profile's
# processor through the CPUID trap, in one of two ways: where the kernel lists
# cpuid_fault, it makes the shipped program's CPUID trap; elsewhere, or with
# EZR_CPUID_WAY=rewritten, the program run is a copy whose CPUID instructions
# alone are rewritten to int 0x77, which faults alike on any x86-64 kernel.
# The driver refusal comes before the processor matters: it runs the shipped
# program with no trap.
# Wine's output only ever goes to files: its background processes would keep
# a pipe open until the wineserver ends.
set -u
shopt -s nullglob
unset EZR_WINEPREFIX

case_name=$1 arch=$2 prefix=$3 work=$4

caption="EZR LCD Keyboard Applet"
driver_text="Error loading the EZRTools driver.  Make sure this driver is installed correctly."
processor_text="EZR LCD Keyboard Applet requires an EZR Tarvo family processor or better."

dir="$work/$case_name"
rm -rf "$dir"
mkdir -p "$dir"
started=$(date +%s.%N)
xvfb_pid=
applet_pid=

. "$(dirname "$0")/wine_helpers.sh"

registers_set=0
driver_served=0

cleanup() {
  [ -n "$applet_pid" ] && kill "$applet_pid" 2>/dev/null
  applet_pid=
  if [ -n "$xvfb_pid" ]; then
    # A session outlives its display and would hand the next test of this
    # prefix a desktop whose display is gone: it ends first, and the driver
    # comes back in a session without a display.
    end_wine_session "$prefix"
    unset EZR_WINE_DISPLAY
    kill "$xvfb_pid" 2>/dev/null
    xvfb_pid=
    if [ "$driver_served" -eq 1 ]; then
      driver_up "$dir/restore.log" || { echo "FAIL: the driver did not come back"; exit 1; }
    fi
  fi
  # The driver's tests in this prefix expect the values it was set up with.
  if [ $registers_set -eq 1 ]; then
    registers_set=0
    wine_in "$EZR_DRIVER_SETUP" profile "$(winpath "$EZR_DRIVER_TEST_PROFILE")" </dev/null \
      >>"$dir/restore.log" 2>&1 || { show "$dir/restore.log"; echo "FAIL: the driver's values were not put back"; exit 1; }
  fi
}

fail() {
  echo "FAIL [$case_name/$arch]: $*"
  cleanup
  exit 1
}

pass() {
  cleanup
  # A passed run's files are of no further use (EZR_KEEP_RUNS=1 keeps them).
  [ "${EZR_KEEP_RUNS:-0}" = 1 ] || rm -rf "$dir"
  echo "PASS [$case_name/$arch] in $(echo "$(date +%s.%N) - $started" | bc) s"
  exit 0
}

show() {
  echo "--- $1 ---"
  [ -f "$1" ] && tr -d '\r' <"$1"
}

wine_in() {
  "$EZR_WINE_RUN" "$arch" "$prefix" "$@"
}

# The way CPUID traps in this run (see the top).
case "${EZR_CPUID_WAY:-}" in
  kernel | rewritten) way=$EZR_CPUID_WAY ;;
  "") if grep -qw cpuid_fault /proc/cpuinfo; then way=kernel; else way=rewritten; fi ;;
  *) echo "EZR_CPUID_WAY is '$EZR_CPUID_WAY', not kernel or rewritten" >&2; exit 2 ;;
esac

# Says which way this run's CPUID trapped; ./dev test sums these lines up.
# "(also)" marks the cross-check of the other way.
say_way() {
  case "$way" in
    kernel) echo "CPUID way: kernel (cpuid_fault: the shipped program traps)" ;;
    rewritten) echo "CPUID way: rewritten${1:-} (the program's copy with its CPUID sites rewritten)" ;;
  esac
}

# wine_on PROFILE: the program of this way, with the profile's processor and
# process mask (the trap reads both from the profile).
wine_on() {
  local program=$EZR_APPLET
  [ "$way" = rewritten ] && program=$EZR_APPLET_REWRITTEN
  "$EZR_WINE_RUN" "$arch" "$prefix" --via env LD_PRELOAD="$EZR_CPUID_TRAP" \
    EZR_CPUID_PROFILE="$1" EZR_CPUID_WAY="$way" -- "$program"
}

# The driver up in a new session of the prefix (wait-interface starts the
# session, so Wine's start-up messages land in LOG). Wine 8's driver host may
# crash while it starts (its plug-and-play manager made on one thread while
# our driver's root device is created on another), and then the driver is
# never up: the session is started again, at most twice, saying so with
# Wine's words from LOG. Only this is retried: a fault of the program never.
driver_up() {
  local log=$1 session evidence
  for session in 1 2 3; do
    end_wine_session "$prefix"
    if wine_in "$EZR_DRIVER_SETUP" wait-interface 30 </dev/null >>"$log" 2>&1; then
      [ "$session" -eq 1 ] || echo "the driver came up in session $session of $prefix"
      return 0
    fi
    evidence=$(tr -d '\r' <"$log" | grep -E 'Unhandled|page fault|failed to start|winedevice' |
      tail -n 4 | tr '\n' '|')
    echo "the driver did not come up in session $session of $prefix;" \
      "Wine's log: ${evidence:-no crash reported}"
    [ "$session" -lt 3 ] && echo "starting the prefix's session again"
  done
  show "$log"
  return 1
}

# ---- refusals ---------------------------------------------------------------

# Xvfb picks a free display itself and names it once it accepts
# connections: a number chosen here could be taken by another test's Xvfb
# started at the same moment, whose end would then take our box with it.
start_display() {
  local n=
  Xvfb -displayfd 3 -screen 0 800x600x24 -nolisten tcp -nolisten unix 3>"$dir/display.txt" >"$dir/xvfb.log" 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 600); do
    n=$(head -n 1 "$dir/display.txt" 2>/dev/null)
    [ -n "$n" ] && break
    kill -0 "$xvfb_pid" 2>/dev/null || break
    sleep 0.1
  done
  if [ -z "$n" ]; then
    show "$dir/xvfb.log"
    fail "no Xvfb display could be started"
  fi
  display=":$n"
}

# Reads the box's caption and text, photographs it and presses Return.
answer_box() {
  local refusal=$1 window=
  # A new session with a display takes long to start on a loaded machine:
  # the wait ends early only when the applet has ended.
  for _ in $(seq 1200); do
    DISPLAY=$display xdotool search --name "^$caption\$" >"$dir/windows.txt" 2>/dev/null
    window=$(head -n 1 "$dir/windows.txt")
    [ -n "$window" ] && break
    kill -0 "$applet_pid" 2>/dev/null || break
    sleep 0.1
  done
  [ -n "$window" ] || { show "$dir/stdout"; fail "no window with the caption \"$caption\""; }
  # Let it draw before reading and photographing it.
  sleep 1
  wine_in "$EZR_BOX_HELPER" "$caption" "$(winpath "$dir/box.txt")" 60 </dev/null \
    >"$dir/helper.log" 2>&1 || { show "$dir/helper.log"; fail "the box's text could not be read"; }
  DISPLAY=$display import -window root "$dir/screen.png" >"$dir/import.log" 2>&1
  DISPLAY=$display xdotool getwindowgeometry --shell "$window" >"$dir/geometry.txt" 2>&1
  X= Y= WIDTH= HEIGHT=
  # shellcheck disable=SC1091
  . "$dir/geometry.txt"
  [ -n "$WIDTH" ] || { show "$dir/geometry.txt"; fail "no geometry of the box"; }
  convert "$dir/screen.png" -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage "$dir/message-box.png" \
    >>"$dir/import.log" 2>&1
  [ -s "$dir/message-box.png" ] || { show "$dir/import.log"; fail "no screenshot"; }
  show "$dir/box.txt"
  tr -d '\r' <"$dir/box.txt" >"$dir/box.clean"
  grep -qxF "caption: $caption" "$dir/box.clean" || fail "caption not \"$caption\""
  grep -qxF "static: $refusal" "$dir/box.clean" || fail "text not \"$refusal\""
  grep -qxF "button: OK" "$dir/box.clean" || fail "no OK button"
  [ "$(grep -c '^static: ' "$dir/box.clean")" -eq 1 ] || fail "more than one text in the box"

  # The box waits, with the display open and nothing else done.
  kill -0 "$applet_pid" 2>/dev/null || fail "the applet did not wait for the box"
  local shown
  shown=$(cut -f 2 "$dir/calls.log" | tr -d '\r' | tr '\n' ' ' | sed 's/ $//')
  [ "$shown" = "kxLcdInit kxLcdConnect kxLcdEnumerate kxLcdOpen" ] ||
    fail "calls while the box is shown: '$shown'"
  DISPLAY=$display xdotool windowfocus --sync "$window" key Return >"$dir/xdotool.log" 2>&1
  for _ in $(seq 600); do
    kill -0 "$applet_pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -0 "$applet_pid" 2>/dev/null && fail "Return did not close the box"
}

# The driver's log once the close of the applet's handle has reached it.
settled_driver_log() {
  local previous= current
  for _ in $(seq 30); do
    wine_in "$EZR_DRIVER_SETUP" log "$(winpath "$dir/driver.log")" </dev/null \
      >>"$dir/setup.log" 2>&1 || fail "reading the driver's log failed"
    current=$(tr -d '\r' <"$dir/driver.log" | tr '\n' '|')
    [[ "$current" == *"close|" && "$current" == "$previous" ]] && break
    previous=$current
    sleep 0.3
  done
  show "$dir/driver.log"
}

run_refusal() {
  local which=${case_name#refusal-} box=0 profile refusal
  [[ "$which" == *-box ]] && box=1
  which=${which%-box}
  case "$which" in
    driver) profile=tarvo-nodriver refusal=$driver_text ;;
    vendor) profile=other-vendor refusal=$processor_text ;;
    family) profile=later-family refusal=$processor_text ;;
    *) echo "unknown case $case_name" >&2; exit 2 ;;
  esac
  profile="$EZR_PROFILE_DIR/$profile.profile"

  # A session keeps the display (or none) it began with.
  end_wine_session "$prefix"
  if [ $box -eq 1 ]; then
    start_display
    export EZR_WINE_DISPLAY=$display
  fi
  if [ "$which" != driver ]; then
    driver_served=1
    # The new session starts the driver again.
    driver_up "$dir/setup.log" || fail "the driver's interface is not present"
    registers_set=1
    wine_in "$EZR_DRIVER_SETUP" profile "$(winpath "$profile")" </dev/null >>"$dir/setup.log" 2>&1 ||
      { show "$dir/setup.log"; fail "the profile's registers could not be set"; }
  fi

  # Should the applet reach its screens after all, the emulator ends it.
  mkdir -p "$dir/frames"
  export EZR_LCD_EMU_EXIT_AFTER_FRAMES=1
  export EZR_LCD_EMU_LOG EZR_LCD_EMU_FRAMES
  EZR_LCD_EMU_LOG=$(winpath "$dir/calls.log")
  EZR_LCD_EMU_FRAMES=$(winpath "$dir/frames")
  # The driver refusal needs no processor: the shipped program, no trap.
  local start=(wine_on "$profile")
  if [ "$which" = driver ]; then
    start=(wine_in "$EZR_APPLET")
    # Nothing else starts this session: a short Wine program does, so that
    # the box does not race the start of the session's desktop on the display
    # (it then returned at once, or its text could not be read).
    [ $box -eq 0 ] || wine_in "$EZR_BOX_HELPER" "no such window" "$(winpath "$dir/none.txt")" 0 \
      </dev/null >"$dir/session.log" 2>&1
  else
    say_way
  fi
  if [ $box -eq 1 ]; then
    "${start[@]}" </dev/null >"$dir/stdout" 2>&1 &
    applet_pid=$!
    answer_box "$refusal"
    wait "$applet_pid"
    status=$?
    applet_pid=
  else
    # Without a display the box returns at once.
    "${start[@]}" </dev/null >"$dir/stdout" 2>&1
    status=$?
  fi

  show "$dir/stdout"
  show "$dir/calls.log"
  echo "--- exit status $status ---"
  [ "$status" -eq 0 ] || fail "exit status $status, expected 0"
  grep -q 'press enter to exit' "$dir/stdout" && fail "a console report was written"
  # The display was opened, then shut down in order, and nothing else.
  local expected="kxLcdInit kxLcdConnect kxLcdEnumerate kxLcdOpen kxLcdClose kxLcdDisconnect kxLcdDeInit"
  local actual
  actual=$(cut -f 2 "$dir/calls.log" | tr -d '\r' | tr '\n' ' ' | sed 's/ $//')
  [ "$actual" = "$expected" ] || fail "calls: '$actual', expected '$expected'"
  awk -F '\t' '{ if ($4 + 0 != 0) bad = 1 } END { exit bad }' "$dir/calls.log" ||
    fail "a call to the manager failed"
  [ -z "$(ls -A "$dir/frames" | grep -v '^frames.tsv$')" ] || fail "a frame was sent"

  if [ "$which" = vendor ]; then
    # Identification stops at the vendor string: not one register is read.
    settled_driver_log
    actual=$(tr -d '\r' <"$dir/driver.log" | tr '\n' '|')
    [ "$actual" = "open accepted|close|" ] ||
      fail "driver requests: '$actual', expected 'open accepted|close|'"
  fi
  pass
}

# ---- parity with the simulator ----------------------------------------------

# parity_run NAME PROFILE: 0 when the real program's frames are the
# simulator's (it compares them), else 1 with the report.
parity_run() {
  local name=$1 profile=$2 out="$dir/$1" status
  mkdir -p "$out/simulator" "$out/wine"
  registers_set=1
  wine_in "$EZR_DRIVER_SETUP" profile "$(winpath "$profile")" </dev/null >"$out/setup.log" 2>&1 ||
    { show "$out/setup.log"; echo "the profile's registers could not be set"; return 1; }
  # Both runs take the ring walk, round the screens and back (the LCD manager
  # emulator's button scripts name it); the emulator ends the program after
  # the walk's last frame, a refused program ends by itself.
  EZR_LCD_EMU_WALK=ring EZR_LCD_EMU_FRAMES=$(winpath "$out/wine") EZR_WINE_TIMEOUT=60 \
    wine_on "$profile" </dev/null >"$out/stdout" 2>&1
  status=$?
  [ "$status" -eq 0 ] || { show "$out/stdout"; echo "$name: the real program ended with $status"; return 1; }
  [ -f "$out/wine/frames.tsv" ] || : >"$out/wine/frames.tsv"

  # The simulator's frames are kept beside the real program's for a look.
  "$EZR_SIMULATOR" --headless --virtual-time --profile-file "$profile" --walk ring \
    --frames-out "$out/simulator" --duration 60000 \
    --expect-frames "$out/wine" </dev/null >"$out/simulator.log" 2>&1
  status=$?
  if [ "$status" -ne 0 ]; then
    show "$out/simulator.log"
    echo "$name: the simulator ended with $status; both runs' frames kept in $out"
    return 1
  fi
  echo "$name: $(tr -d '\r' <"$out/simulator.log" | grep 'distinct frames equal' | sed 's/ to those of .* (/ (/')"
  [ "${EZR_KEEP_RUNS:-0}" = 1 ] || rm -rf "$out"
  return 0
}

# The profile of parity-rewritten: its L1 cache leaf faults, so the copy's
# int 0x77 is both answered and handed on to the program's guard.
cross_check_profile=cache-leaf-faults

run_parity() {
  [ -x "$EZR_SIMULATOR" ] ||
    fail "no simulator at $EZR_SIMULATOR: build the native-release preset first"
  local failed=0 profile name why
  local profiles=("$EZR_PROFILE_DIR"/*.profile "$EZR_TEST_PROFILE_DIR"/*.profile)
  local share=${case_name#parity-} i first every
  if [ "$share" = rewritten ]; then
    local also=
    [ "$way" = kernel ] && also=" (also)"
    way=rewritten
    profiles=("$EZR_TEST_PROFILE_DIR/$cross_check_profile.profile")
    first=1 every=1
    say_way "$also"
  else
    first=${share%of*} every=${share#*of}
    say_way
  fi
  driver_up "$dir/setup.log" || fail "the driver's interface is not present"
  for i in "${!profiles[@]}"; do
    [ $((i % every)) -eq $((first - 1)) ] || continue
    profile=${profiles[$i]}
    name=$(basename "$profile" .profile)
    # The simulator knows what of a profile Wine cannot give the program.
    why=$("$EZR_SIMULATOR" --under-wine --profile-file "$profile" </dev/null 2>&1)
    case $? in
      0) ;;
      5) echo "$name: not run under Wine: $why"; continue ;;
      *) echo "$name: $why"; failed=1; continue ;;
    esac
    parity_run "$name" "$profile" || failed=1
  done
  [ $failed -eq 0 ] || fail "the real program's frames differ from the simulator's"
  pass
}

# ---- the cases ----------------------------------------------------------------

case "$case_name" in
  no-manager)
    # The prefix's manager key goes for this run and comes back after it.
    end_wine_session "$prefix"
    wine_in "$EZR_DRIVER_SETUP" unregister-manager </dev/null >"$dir/reg.log" 2>&1 ||
      fail "the manager's key could not be removed: $(cat "$dir/reg.log")"
    # Enter comes through a pipe only once the report is out and the
    # program is seen waiting for it.
    mkfifo "$dir/stdin"
    mkdir -p "$dir/out"
    EZR_WINE_OUT_DIR="$dir/out" wine_in "$EZR_APPLET" <"$dir/stdin" >"$dir/stdout" 2>&1 &
    applet_pid=$!
    exec 5>"$dir/stdin"
    for _ in $(seq 1200); do
      grep -qs 'press enter to exit' "$dir"/out/ezr-wine-run.* && break
      kill -0 "$applet_pid" 2>/dev/null || break
      sleep 0.1
    done
    waited=
    if grep -qs 'press enter to exit' "$dir"/out/ezr-wine-run.*; then
      sleep 1
      kill -0 "$applet_pid" 2>/dev/null && waited=1
      printf '\n' >&5
    fi
    exec 5>&-
    wait "$applet_pid"
    status=$?
    applet_pid=
    wine_in "$EZR_DRIVER_SETUP" register-manager "$(winpath "$EZR_LCD_EMULATOR")" </dev/null \
      >>"$dir/reg.log" 2>&1 || fail "the manager's key could not be put back"
    tr -d '\r' <"$dir/stdout" >"$dir/stdout.txt"
    show "$dir/stdout.txt"
    echo "--- exit status $status ---"
    [ "$status" -eq 1 ] || fail "exit status $status, expected 1"
    mapfile -t lines <"$dir/stdout.txt"
    [ "${#lines[@]}" -ge 3 ] || fail "expected three lines or more"
    [ "${lines[0]}" = "kxLcdInit: error 0x000006ba occurred:" ] || fail "first line: '${lines[0]}'"
    # Wine's own wording for 1722 (Windows says "The RPC server is unavailable.").
    [[ "${lines[1]}" == *"RPC server"* ]] || fail "no system text for 1722: '${lines[1]}'"
    [ "${lines[-1]}" = "press enter to exit" ] || fail "last line: '${lines[-1]}'"
    [ -n "$waited" ] || fail "the program ended without waiting for Enter"
    pass
    ;;
  refusal-*) run_refusal ;;
  parity-[0-9]*of[0-9]* | parity-rewritten) run_parity ;;
  *) echo "unknown case $case_name" >&2; exit 2 ;;
esac
