# The environment of every Wine command on a prefix; sourced by wine-run.sh
# and the Wine helpers of the tests.
#
# What Wine writes outside the prefix goes beside it: its server's socket
# folder (TMPDIR/wine-XXXXXX, which stays after the server ends) into
# PREFIX.tmp, and the desktop's configuration, data and caches (fontconfig)
# into PREFIX.home, the menus and file associations Wine makes for a
# prefix's programs among them. (Turning their maker off instead makes every
# later session write some device class keys anew, without their names,
# which the installer's comparisons would see.) Every
# command on one prefix must see the same TMPDIR: a client looks for its
# prefix's server there and would start a second one elsewhere.
#
# Nothing of the caller's own Wine, desktop or loader set-up reaches a
# command: a WINEARCH of theirs makes a loader refuse a prefix of the other
# kind, a WINEDEBUG of theirs mixes Wine's messages into the program's
# output, WINESERVER or WINELOADER would start programs other than the
# system's, an LD_PRELOAD of theirs goes into every Wine process, and a
# DISPLAY, locale or desktop session of theirs would change what windows
# and texts the programs get. EZR_WINEDEBUG sets Wine's channels for a look
# at a failing test.

# wine_clean_env: unsets what of the caller's environment a Wine command
# would take up.
wine_clean_env() {
  local name
  for name in $(compgen -e); do
    case "$name" in
      WINE* | XDG_* | LC_*) unset "$name" ;;
    esac
  done
  unset DISPLAY WAYLAND_DISPLAY XAUTHORITY DBUS_SESSION_BUS_ADDRESS LD_PRELOAD LANGUAGE
  # English messages from Wine, as the tests read them.
  export LANG=C.UTF-8
}

# wine_env PREFIX: exports the environment for PREFIX (no WINEARCH: a
# prefix keeps the kind it was made with; no DISPLAY).
wine_env() {
  wine_clean_env
  export WINEPREFIX=$1
  export TMPDIR="$1.tmp"
  export XDG_CONFIG_HOME="$1.home/config" XDG_DATA_HOME="$1.home/data" XDG_CACHE_HOME="$1.home/cache"
  export WINEDEBUG=${EZR_WINEDEBUG:--all}
  # No Mono or Gecko prompts.
  export WINEDLLOVERRIDES=mscoree,mshtml=
  mkdir -p "$TMPDIR" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME"
}

# wine_remove_prefix PREFIX: the prefix and all that went beside it; its
# session must have ended.
wine_remove_prefix() {
  rm -rf "$1" "$1.tmp" "$1.home" "$1.lock" "$1.boot.log"
}
