# Shell helpers of the whole-program tests under Wine; sourced.

. "$(dirname "${BASH_SOURCE[0]}")/../../scripts/wine-env.sh"
. "$(dirname "${BASH_SOURCE[0]}")/../../scripts/wine-session.sh"

# start_xvfb FILES: an X server on a display it picks itself (a number chosen
# here could be taken by another test's server meanwhile); sets xvfb (its
# process) and display (":N"), or fails with its log, FILES.log. No reset
# when the last client goes: a reset cut short by the server's end can leave
# its socket behind. Only the abstract socket: no socket folder left in /tmp.
start_xvfb() {
  rm -f "$1.display"
  Xvfb -displayfd 3 -screen 0 800x600x24 -nolisten tcp -nolisten unix -noreset 3>"$1.display" >"$1.log" 2>&1 &
  xvfb=$!
  display=
  local limit
  limit=$(wine_start_limit)
  for _ in $(seq $((limit * 10))); do
    [ -s "$1.display" ] && display=:$(head -n 1 "$1.display") && return 0
    kill -0 "$xvfb" 2>/dev/null || break
    sleep 0.1
  done
  cat "$1.log"
  return 1
}
