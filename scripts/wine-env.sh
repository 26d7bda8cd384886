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
# A command starts from an empty environment plus a short allow-list:
# nothing of the caller's own Wine, desktop or loader set-up reaches it (a
# WINEARCH of theirs makes a loader refuse a prefix of the other kind, a
# WINEDEBUG of theirs mixes Wine's messages into the program's output,
# WINESERVER or WINELOADER would start programs other than the system's, an
# LD_PRELOAD of theirs goes into every Wine process, and a DISPLAY, locale or
# desktop session of theirs would change what windows and texts the programs
# get). Kept: PATH, HOME, USER, LOGNAME, and the EZR_ settings, which the
# runner and the stand-ins read (the tests set them for one run; ./dev test
# passes only the deliberate knobs of a caller's). EZR_WINEDEBUG sets Wine's
# channels for a look at a failing test.

# wine_clean_env: unsets every variable not on the allow-list.
wine_clean_env() {
  local name
  for name in $(compgen -e); do
    case "$name" in
      PATH | HOME | USER | LOGNAME | EZR_*) ;;
      *) unset "$name" ;;
    esac
  done
  # English messages from Wine, as the tests read them.
  export LANG=C.UTF-8
}

# wine_env PREFIX: exports the environment for PREFIX (no WINEARCH: a
# prefix keeps the kind it was made with; no DISPLAY). The prefix is named
# by its resolved path, so that every spelling of it (p/./, //p) finds the
# same server folder beside it.
wine_env() {
  local prefix
  prefix=$(realpath -m "$1")
  wine_clean_env
  export WINEPREFIX=$prefix
  export TMPDIR="$prefix.tmp"
  export XDG_CONFIG_HOME="$prefix.home/config" XDG_DATA_HOME="$prefix.home/data"
  export XDG_CACHE_HOME="$prefix.home/cache"
  export WINEDEBUG=${EZR_WINEDEBUG:--all}
  # No Mono or Gecko prompts.
  export WINEDLLOVERRIDES=mscoree,mshtml=
  mkdir -p "$TMPDIR" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME"
}

# wine_remove_prefix PREFIX: the prefix and all that went beside it; its
# session must have ended.
wine_remove_prefix() {
  local prefix
  prefix=$(realpath -m "$1")
  rm -rf "$prefix" "$prefix.tmp" "$prefix.home" "$prefix.lock" "$prefix.boot.log"
}
