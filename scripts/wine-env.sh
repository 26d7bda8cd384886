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

# wine_env PREFIX: exports the environment for PREFIX.
wine_env() {
  export WINEPREFIX=$1
  export TMPDIR="$1.tmp"
  export XDG_CONFIG_HOME="$1.home/config" XDG_DATA_HOME="$1.home/data" XDG_CACHE_HOME="$1.home/cache"
  export WINEDEBUG=${WINEDEBUG:--all}
  # No Mono or Gecko prompts.
  export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
  mkdir -p "$TMPDIR" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME"
}

# wine_remove_prefix PREFIX: the prefix and all that went beside it; its
# session must have ended.
wine_remove_prefix() {
  rm -rf "$1" "$1.tmp" "$1.home" "$1.lock" "$1.boot.log"
}
