#!/bin/bash
# Whole-program runs of the real applet under Wine, with our LCD manager
# emulator, each in a copy of a prepared prefix of its own
# (scripts/wine-prefix.sh).
#
# The programs and tools come from the environment (driver/CMakeLists.txt
# sets them): EZR_WINE_RUN, EZR_APPLET, EZR_APPLET_REWRITTEN (its copy with the
# CPUID sites rewritten), EZR_DRIVER_SETUP, EZR_BOX_HELPER, EZR_CPUID_TRAP,
# EZR_RUN_CHECK (the checker) and EZR_PROFILE_TOOL (the profile's queries),
# both host programs.
#
# Each run leaves its records in a folder (the exit status, the standard
# output, the LCD manager emulator's calls and frames, the box, the driver's
# log) and the checker compares them with the simulator's run of the same
# profile and presses, naming the first difference of each, and holds the
# refusals and the start without a manager to the end each must have (so that
# a fault the simulator shares fails them too); this script only runs Wine,
# the display and the keys.
# One case of the table in driver/CMakeLists.txt:
#
#   program_runs.sh NAME HOW ARCH PREFIX WORK_DIR PROFILE [CHECKER OPTIONS...]
#
# HOW:
#   no-manager      no LCD manager registered; Enter is given once the
#                   program waits for it
#   refusal         the program on the profile's machine, refused before any
#                   frame (the driver's requests compared too)
#   refusal-box     the same with a display (Xvfb): the box is read back (its
#                   visible texts and buttons, its icon) with the calls made
#                   while it shows, a screenshot saved, and Return closes it
#   ring            a walk around the ring and back on the profile's machine
#   ring-rewritten  the same, always on the rewritten copy: where the kernel
#                   traps CPUID, this keeps the other way tested too
# The checker holds the run to the simulator's run of PROFILE with the
# CHECKER OPTIONS (for instance the end a refusal must have).
# A profile whose machine Wine cannot give the program skips, saying why.
# The program gets the profile's processor through the CPUID trap, in one of
# two ways: where the kernel lists cpuid_fault, it makes the shipped
# program's CPUID trap; elsewhere, or with EZR_CPUID_WAY=rewritten, the
# program run is a copy whose CPUID instructions alone are rewritten to
# int 0x77, which faults alike on any x86-64 kernel. A profile without the
# driver is refused before the processor matters: it runs the shipped
# program with no trap, in a prefix without the driver.
# The run's records go when it ends (EZR_KEEP_RUNS=1 keeps them).
# Wine's output only ever goes to files: its background processes would keep
# a pipe open until the wineserver ends.
set -u
shopt -s nullglob
unset EZR_WINEPREFIX

case_name=$1 how=$2 arch=$3 prefix=$4 work=$5 profile=$6
shift 6
checker_options=("$@")

dir="$work/$case_name"
rm -rf "$dir"
mkdir -p "$dir"
started=$(date +%s.%N)
xvfb_pid=
applet_pid=

. "$(dirname "$0")/wine_helpers.sh"

for tool in "$EZR_RUN_CHECK" "$EZR_PROFILE_TOOL"; do
  [ -x "$tool" ] || { echo "FAIL [$case_name/$arch]: no $tool"; exit 1; }
done
[ -f "$profile" ] || { echo "FAIL [$case_name/$arch]: no profile $profile"; exit 1; }

# The prefix is this run's own copy (scripts/wine-prefix.sh in), which goes
# after it: nothing needs putting back.
cleanup() {
  [ -n "$applet_pid" ] && kill "$applet_pid" 2>/dev/null
  applet_pid=
  if [ -n "$xvfb_pid" ]; then
    # The session goes before its display.
    end_wine_session "$prefix"
    kill "$xvfb_pid" 2>/dev/null
    xvfb_pid=
  fi
}

# A run's files, once its output has said what they hold, go (EZR_KEEP_RUNS=1
# keeps them), whether it passed or not.
drop_runs() {
  if [ "${EZR_KEEP_RUNS:-0}" = 1 ]; then
    echo "the run's records kept in $dir"
  else
    rm -rf "$dir"
    rmdir --ignore-fail-on-non-empty "$work" 2>/dev/null
  fi
}

fail() {
  echo "FAIL [$case_name/$arch]: $*"
  cleanup
  drop_runs
  exit 1
}

pass() {
  cleanup
  drop_runs
  echo "PASS [$case_name/$arch] in $(echo "$(date +%s.%N) - $started" | bc) s"
  exit 0
}

show() {
  echo "--- $1 ---"
  if [ -f "$1" ]; then tr -d '\r' <"$1"; else echo "(none)"; fi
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

# The driver up in a new session of the prefix (wine-session.sh).
prefix_driver_up() {
  driver_up "$arch" "$EZR_WINE_RUN" "$prefix" "$EZR_DRIVER_SETUP" "$1"
}

# ---- refusals ---------------------------------------------------------------

# A display of its own (wine_helpers.sh), or the case fails with its log.
start_display() {
  start_xvfb "$dir/xvfb" || fail "no Xvfb display could be started"
  xvfb_pid=$xvfb
}

# Reads the box back (box.txt) with the calls made while it shows
# (box-calls.log), photographs it and presses Return.
answer_box() {
  local window=
  # A new session with a display takes long to start on a loaded machine:
  # the wait ends early only when the applet has ended. The box is the only
  # window this session shows.
  for _ in $(seq $(($(wine_start_limit) * 10))); do
    DISPLAY=$display xdotool search --onlyvisible --name '.' >"$dir/windows.txt" 2>/dev/null
    window=$(head -n 1 "$dir/windows.txt")
    [ -n "$window" ] && break
    kill -0 "$applet_pid" 2>/dev/null || break
    sleep 0.1
  done
  [ -n "$window" ] || { show "$dir/stdout"; fail "no window shown"; }
  # Let it draw before reading and photographing it.
  sleep 1
  wine_in "$EZR_BOX_HELPER" "class:#32770" "$(winpath "$dir/box.txt")" "$(wine_start_limit)" </dev/null \
    >"$dir/helper.log" 2>&1 || { show "$dir/helper.log"; fail "the box could not be read"; }
  cp "$dir/calls.log" "$dir/box-calls.log" 2>/dev/null
  show "$dir/box.txt"
  DISPLAY=$display import -window root "$dir/screen.png" >"$dir/import.log" 2>&1
  DISPLAY=$display xdotool getwindowgeometry --shell "$window" >"$dir/geometry.txt" 2>&1
  X= Y= WIDTH= HEIGHT=
  # shellcheck disable=SC1091
  . "$dir/geometry.txt"
  [ -n "$WIDTH" ] || { show "$dir/geometry.txt"; fail "no geometry of the box"; }
  convert "$dir/screen.png" -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage "$dir/message-box.png" \
    >>"$dir/import.log" 2>&1
  [ -s "$dir/message-box.png" ] || { show "$dir/import.log"; fail "no screenshot"; }

  # The box waits for its answer.
  kill -0 "$applet_pid" 2>/dev/null || fail "the applet did not wait for the box"
  DISPLAY=$display xdotool windowfocus --sync "$window" key Return >"$dir/xdotool.log" 2>&1
  for _ in $(seq 600); do
    kill -0 "$applet_pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -0 "$applet_pid" 2>/dev/null && fail "Return did not close the box"
}

# check_run PROFILE [OPTIONS...]: the checker on $dir; fails the case with
# its report.
check_run() {
  local profile=$1
  shift
  "$EZR_RUN_CHECK" --profile-file "$profile" "$@" "$dir" </dev/null >"$dir/check.log" 2>&1
  local status=$?
  show "$dir/check.log"
  [ "$status" -eq 0 ] || fail "the run is not the simulator's (checker status $status)"
}

# The driver's log once the close of the applet's handle has reached it.
settled_driver_log() {
  local previous= current
  for _ in $(seq 30); do
    wine_in "$EZR_DRIVER_SETUP" log "$(winpath "$dir/driver.log")" </dev/null \
      >>"$dir/setup.log" 2>&1 || fail "reading the driver's log failed"
    [ -f "$dir/driver.log" ] || fail "no $dir/driver.log after reading the driver's log"
    current=$(tr -d '\r' <"$dir/driver.log" | tr '\n' '|')
    [[ "$current" == *"close|" && "$current" == "$previous" ]] && break
    previous=$current
    sleep 0.3
  done
  show "$dir/driver.log"
}

run_refusal() {
  local box=0 driver
  [ "$how" = refusal-box ] && box=1
  driver=$("$EZR_PROFILE_TOOL" --driver-state "$profile" </dev/null) ||
    fail "the profile tool could not read $profile"

  # A session keeps the display (or none) it began with.
  end_wine_session "$prefix"
  if [ $box -eq 1 ]; then
    start_display
    export EZR_WINE_DISPLAY=$display
  fi
  if [ "$driver" = present ]; then
    # The new session starts the driver again.
    prefix_driver_up "$dir/setup.log" || fail "the driver's interface is not present"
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
  if [ "$driver" != present ]; then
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
    answer_box
    wait "$applet_pid"
    status=$?
    applet_pid=
  else
    # Without a display the box returns at once.
    "${start[@]}" </dev/null >"$dir/stdout" 2>&1
    status=$?
  fi

  echo "$status" >"$dir/status"
  show "$dir/stdout"
  show "$dir/calls.log"
  echo "--- exit status $status ---"
  # The driver's log says what reached it before the refusal.
  [ "$driver" = present ] && settled_driver_log
  check_run "$profile" "${checker_options[@]}"
  pass
}

# ---- parity with the simulator ----------------------------------------------

# The real program's ring walk against the simulator's (the checker compares
# them).
run_parity() {
  local why
  # The profile tool knows what of a profile Wine cannot give the program.
  why=$("$EZR_PROFILE_TOOL" --under-wine "$profile" </dev/null 2>&1)
  case $? in
    0) ;;
    5) echo "SKIP: the real program on $(basename "$profile" .profile) under Wine: $why"
       drop_runs
       exit 77 ;;
    *) fail "the profile tool: $why" ;;
  esac
  if [ "$how" = ring-rewritten ]; then
    local also=
    [ "$way" = kernel ] && also=" (also)"
    way=rewritten
    say_way "$also"
  else
    say_way
  fi
  prefix_driver_up "$dir/setup.log" || fail "the driver's interface is not present"
  mkdir -p "$dir/frames"
  wine_in "$EZR_DRIVER_SETUP" profile "$(winpath "$profile")" </dev/null >>"$dir/setup.log" 2>&1 ||
    { show "$dir/setup.log"; fail "the profile's registers could not be set"; }
  # Both runs take the ring walk, round the screens and back (the LCD manager
  # emulator's button scripts name it); the emulator ends the program after
  # the walk's last frame, a refused program ends by itself.
  EZR_LCD_EMU_WALK=ring EZR_LCD_EMU_FRAMES=$(winpath "$dir/frames") \
    EZR_LCD_EMU_LOG=$(winpath "$dir/calls.log") EZR_WINE_TIMEOUT=60 \
    wine_on "$profile" </dev/null >"$dir/stdout" 2>&1
  echo "$?" >"$dir/status"
  # The simulator's records are kept beside the real program's for a look.
  check_run "$profile" "${checker_options[@]}"
  pass
}

# ---- the cases ----------------------------------------------------------------

case "$how" in
  no-manager)
    # The prefix's manager key goes for this run.
    end_wine_session "$prefix"
    wine_in "$EZR_DRIVER_SETUP" unregister-manager </dev/null >"$dir/reg.log" 2>&1 ||
      fail "the manager's key could not be removed: $(tr -d '\r' <"$dir/reg.log")"
    # Enter comes through a pipe only once the program's prompt, the last
    # thing it writes before it waits, has reached its output: a prompt held
    # back until after the read (or never written) leaves it waiting, and the
    # run fails. The runner makes its output file as it starts the program.
    mkfifo "$dir/stdin"
    mkdir -p "$dir/out"
    EZR_WINE_OUT_DIR="$dir/out" wine_in "$EZR_APPLET" <"$dir/stdin" >"$dir/stdout" 2>&1 &
    applet_pid=$!
    exec 5>"$dir/stdin"
    waited=
    for _ in $(seq $(($(wine_start_limit) * 10))); do
      kill -0 "$applet_pid" 2>/dev/null || break
      outputs=("$dir"/out/ezr-wine-run.*)
      # (It goes once the program has ended.)
      if [ ${#outputs[@]} -gt 0 ] &&
        tr -d '\r' <"${outputs[0]}" 2>/dev/null | tail -n 1 | grep -qx 'press enter to exit'; then
        waited=1
        break
      fi
      sleep 0.1
    done
    [ -n "$waited" ] && printf '\n' >&5
    exec 5>&-
    wait "$applet_pid"
    status=$?
    applet_pid=
    echo "$status" >"$dir/status"
    show "$dir/stdout"
    echo "--- exit status $status ---"
    [ -n "$waited" ] || fail "no prompt \"press enter to exit\" reached the output while the program waited"
    check_run "$profile" "${checker_options[@]}"
    pass
    ;;
  refusal | refusal-box) run_refusal ;;
  ring | ring-rewritten) run_parity ;;
  *) echo "unknown way to run $how" >&2; exit 2 ;;
esac
