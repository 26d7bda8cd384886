# Helpers of every script that drives a prefix's sessions (the tests and
# ./dev run --windows); sourced after scripts/wine-env.sh.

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

# The one limit of every wait for a session to start, the driver's host to
# serve or a display to answer, in seconds: the slowest start seen at a load
# of about twice the cores, with room to spare (EZR_WINE_START_LIMIT for a
# slower machine).
wine_start_limit() {
  echo "${EZR_WINE_START_LIMIT:-120}"
}

# driver_up ARCH WINE_RUN PREFIX SETUP_EXE LOG: the test driver up in a new
# session of PREFIX, within the start limit (the session's start, Wine's
# driver host and the driver's own start all count). Wine 8's driver host may
# crash while it starts (its plug-and-play manager made on one thread while
# our driver's root device is created on another), and then the driver is
# never up: the session is started again, at most twice, saying so with
# Wine's words from LOG. Only this is retried: a fault of the program never.
driver_up() {
  local arch=$1 wine_run=$2 prefix=$3 setup_exe=$4 log=$5 session evidence started
  for session in 1 2 3; do
    end_wine_session "$prefix"
    started=$SECONDS
    if "$wine_run" "$arch" "$prefix" "$setup_exe" wait-interface "$(wine_start_limit)" \
      </dev/null >>"$log" 2>&1; then
      echo "the driver was up $((SECONDS - started)) s into session $session of $prefix"
      return 0
    fi
    evidence=$(tr -d '\r' <"$log" | grep -E 'Unhandled|page fault|failed to start|winedevice' |
      tail -n 4 | tr '\n' '|')
    echo "the driver did not come up in session $session of $prefix;" \
      "Wine's log: ${evidence:-no crash reported}"
    [ "$session" -lt 3 ] && echo "starting the prefix's session again"
  done
  echo "--- $log ---"
  tr -d '\r' <"$log"
  return 1
}
