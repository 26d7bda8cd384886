# Shell helpers of the whole-program tests under Wine; sourced.

# The Windows path of a Unix path, through drive Z:.
winpath() {
  local p
  p=$(realpath -m "$1")
  echo "Z:${p//\//\\}"
}

# Ends the session of prefix $1, if any: a session keeps the display it began
# with (none, or an Xvfb of a case), and message boxes follow it.
end_wine_session() {
  WINEPREFIX=$1 /usr/lib/wine/wineserver -k </dev/null >/dev/null 2>&1
  WINEPREFIX=$1 /usr/lib/wine/wineserver -w </dev/null >/dev/null 2>&1
}
