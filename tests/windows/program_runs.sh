#!/bin/bash
# Whole-program runs of the real applet under Wine, with our LCD manager
# emulator, in the shared prefixes of driver/driver_prefix.sh.
#
#   program_runs.sh CASE ARCH PREFIX WORK_DIR
#
# The programs and tools come from the environment (tests/windows/CMakeLists.txt
# sets them): EZR_WINE_RUN, EZR_APPLET, EZR_APPLET_REWRITTEN (its copy with the
# CPUID sites rewritten), EZR_DRIVER_SETUP, EZR_BOX_HELPER, EZR_CPUID_TRAP,
# EZR_RUN_CHECK (the checker, a host program), EZR_PROFILE_DIR,
# EZR_TEST_PROFILE_DIR and EZR_DRIVER_TEST_PROFILE (the driver prefix's own
# values, put back after a run).
#
# Each run leaves its records in a folder (the exit status, the standard
# output, the LCD manager emulator's calls and frames, the box, the driver's
# log) and the checker compares them with the simulator's run of the same
# profile and presses, naming the first difference of each, and holds the
# refusals and the start without a manager to the end each must have (so that
# a fault the simulator shares fails them too); this script only runs Wine,
# the display and the keys.
#
# CASE:
#   no-manager         no LCD manager registered; Enter is given once the
#                      program waits for it
#   refusal-driver     the processor of tarvo-nodriver in a prefix without the
#                      driver
#   refusal-vendor     the processor of other-vendor, driver installed (and
#                      the driver's requests compared too)
#   refusal-family     later-family
#   *-box              (refusal-driver-box, ...) the same with a display
#                      (Xvfb): the box is read back (its visible texts and
#                      buttons, its icon) with the calls made while it shows,
#                      a screenshot saved, and Return closes it
#   parity-NofM        share N of M (every Mth, from the Nth) of the profiles:
#                      every shipped profile Wine can represent, and the test
#                      profiles in profiles/ (a two-processor machine whose
#                      process may run on processor 2 only), each on a walk
#                      around the ring and back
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
  for _ in $(seq 1200); do
    DISPLAY=$display xdotool search --onlyvisible --name '.' >"$dir/windows.txt" 2>/dev/null
    window=$(head -n 1 "$dir/windows.txt")
    [ -n "$window" ] && break
    kill -0 "$applet_pid" 2>/dev/null || break
    sleep 0.1
  done
  [ -n "$window" ] || { show "$dir/stdout"; fail "no window shown"; }
  # Let it draw before reading and photographing it.
  sleep 1
  wine_in "$EZR_BOX_HELPER" "class:#32770" "$(winpath "$dir/box.txt")" 60 </dev/null \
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
    current=$(tr -d '\r' <"$dir/driver.log" | tr '\n' '|')
    [[ "$current" == *"close|" && "$current" == "$previous" ]] && break
    previous=$current
    sleep 0.3
  done
  show "$dir/driver.log"
}

run_refusal() {
  local which=${case_name#refusal-} box=0 profile
  [[ "$which" == *-box ]] && box=1
  which=${which%-box}
  case "$which" in
    driver) profile=tarvo-nodriver ;;
    vendor) profile=other-vendor ;;
    family) profile=later-family ;;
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
  # Identification stops at the vendor string: the driver's log says what
  # reached it.
  [ "$which" = vendor ] && settled_driver_log
  # The checker also holds the run to the end each refusal must have.
  local options=(--refusal "$which")
  [ $box -eq 1 ] && options+=(--box)
  check_run "$profile" "${options[@]}"
  pass
}

# ---- parity with the simulator ----------------------------------------------

# parity_run NAME PROFILE: 0 when the real program's run is the simulator's
# (the checker compares them), else 1 with the report.
parity_run() {
  local name=$1 profile=$2 out="$dir/$1" status
  mkdir -p "$out/frames"
  registers_set=1
  wine_in "$EZR_DRIVER_SETUP" profile "$(winpath "$profile")" </dev/null >"$out/setup.log" 2>&1 ||
    { show "$out/setup.log"; echo "the profile's registers could not be set"; return 1; }
  # Both runs take the ring walk, round the screens and back (the LCD manager
  # emulator's button scripts name it); the emulator ends the program after
  # the walk's last frame, a refused program ends by itself.
  EZR_LCD_EMU_WALK=ring EZR_LCD_EMU_FRAMES=$(winpath "$out/frames") \
    EZR_LCD_EMU_LOG=$(winpath "$out/calls.log") EZR_WINE_TIMEOUT=60 \
    wine_on "$profile" </dev/null >"$out/stdout" 2>&1
  echo "$?" >"$out/status"

  # The simulator's records are kept beside the real program's for a look.
  "$EZR_RUN_CHECK" --profile-file "$profile" --walk ring "$out" </dev/null >"$out/check.log" 2>&1
  status=$?
  if [ "$status" -ne 0 ]; then
    show "$out/check.log"
    echo "$name: the run is not the simulator's (checker status $status); both runs' records kept in $out"
    return 1
  fi
  echo "$name: $(tr -d '\r' <"$out/check.log")"
  [ "${EZR_KEEP_RUNS:-0}" = 1 ] || rm -rf "$out"
  return 0
}

# The profile of parity-rewritten: its L1 cache leaf faults, so the copy's
# int 0x77 is both answered and handed on to the program's guard.
cross_check_profile=cache-leaf-faults

run_parity() {
  [ -x "$EZR_RUN_CHECK" ] || fail "no checker at $EZR_RUN_CHECK"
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
    # The checker knows what of a profile Wine cannot give the program.
    why=$("$EZR_RUN_CHECK" --under-wine --profile-file "$profile" </dev/null 2>&1)
    case $? in
      0) ;;
      5) echo "$name: not run under Wine: $why"; continue ;;
      *) echo "$name: $why"; failed=1; continue ;;
    esac
    parity_run "$name" "$profile" || failed=1
  done
  [ $failed -eq 0 ] || fail "the real program's runs differ from the simulator's"
  pass
}

# ---- the cases ----------------------------------------------------------------

case "$case_name" in
  no-manager)
    # The prefix's manager key goes for this run and comes back after it.
    end_wine_session "$prefix"
    wine_in "$EZR_DRIVER_SETUP" unregister-manager </dev/null >"$dir/reg.log" 2>&1 ||
      fail "the manager's key could not be removed: $(cat "$dir/reg.log")"
    # Enter comes through a pipe only once the program has written its
    # output and is seen waiting: the output stays as it is for a second while
    # the program runs.
    mkfifo "$dir/stdin"
    mkdir -p "$dir/out"
    EZR_WINE_OUT_DIR="$dir/out" wine_in "$EZR_APPLET" <"$dir/stdin" >"$dir/stdout" 2>&1 &
    applet_pid=$!
    exec 5>"$dir/stdin"
    waited= size= still=0
    for _ in $(seq 1200); do
      kill -0 "$applet_pid" 2>/dev/null || break
      current=$(cat "$dir"/out/ezr-wine-run.* 2>/dev/null | wc -c)
      if [ "$current" -gt 0 ] && [ "$current" = "$size" ]; then
        still=$((still + 1))
        [ "$still" -ge 10 ] && { waited=1; break; }
      else
        still=0
      fi
      size=$current
      sleep 0.1
    done
    [ -n "$waited" ] && printf '\n' >&5
    exec 5>&-
    wait "$applet_pid"
    status=$?
    applet_pid=
    wine_in "$EZR_DRIVER_SETUP" register-manager "$(winpath "$EZR_LCD_EMULATOR")" </dev/null \
      >>"$dir/reg.log" 2>&1 || fail "the manager's key could not be put back"
    echo "$status" >"$dir/status"
    show "$dir/stdout"
    echo "--- exit status $status ---"
    [ -n "$waited" ] || fail "the program ended without waiting for Enter"
    check_run "$EZR_PROFILE_DIR/tarvo-mobile-rev6.profile" --no-lcd-manager --input '\n' \
      --missing-manager
    pass
    ;;
  refusal-*) run_refusal ;;
  parity-[0-9]*of[0-9]* | parity-rewritten) run_parity ;;
  *) echo "unknown case $case_name" >&2; exit 2 ;;
esac
