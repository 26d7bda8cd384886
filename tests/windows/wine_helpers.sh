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
