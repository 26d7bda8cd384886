# Shell helpers of the whole-program tests under Wine; sourced.

. "$(dirname "${BASH_SOURCE[0]}")/../../scripts/wine-env.sh"

# The Windows path of a Unix path, through drive Z:.
winpath() {
  local p
  p=$(realpath -m "$1")
  echo "Z:${p//\//\\}"
}

# Ends the session of prefix $1, if any: a session keeps the display it began
# with (none, or an Xvfb of a case), and message boxes follow it.
end_wine_session() {
  (
    wine_env "$1"
    /usr/lib/wine/wineserver -k </dev/null >/dev/null 2>&1
    /usr/lib/wine/wineserver -w </dev/null >/dev/null 2>&1
  )
}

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
  for _ in $(seq 300); do
    [ -s "$1.display" ] && display=:$(head -n 1 "$1.display") && return 0
    kill -0 "$xvfb" 2>/dev/null || break
    sleep 0.1
  done
  cat "$1.log"
  return 1
}
