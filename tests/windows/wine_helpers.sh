# Shell helpers of the whole-program tests under Wine; sourced.

. "$(dirname "${BASH_SOURCE[0]}")/../../scripts/wine-env.sh"

# The LCD manager's registry key as reg.exe names it, read from its one home, the manager's
# contract; nothing when that has no one-line EZR_LCD_MANAGER_KEY.
lcd_manager_key() {
  sed -n 's/^#define EZR_LCD_MANAGER_KEY "\([^" ]*\)"$/HKLM\\\1/p' \
    "$(dirname "${BASH_SOURCE[0]}")/../../contracts/lcd_abi.h" | sed 's/\\\\/\\/g'
}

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
