#!/bin/bash
# Wine prefixes made once per kind and architecture (templates), and cheap
# copies of them for each run.
#
#   wine-prefix.sh make ARCH WINE_RUN PREFIX [FROM SETUP_EXE EMULATOR_DLL [DRIVER_SYS PROFILE]]
#   wine-prefix.sh in TEMPLATE COPY [TEMPLATE COPY...] -- COMMAND [ARGS...]
#   wine-prefix.sh copy TEMPLATE COPY
#   wine-prefix.sh remove PREFIX
#
# make: a new prefix (wine-run.sh boots it), or, given FROM, a copy of the
# template FROM in which our LCD manager emulator is registered with the
# setup program (and Wine told to draw its own window frames, for the
# screenshots under Xvfb) and, when the driver is given, the test EZRTools
# driver installed with the register values of PROFILE. Its session is
# ended. A template already made from the same inputs is kept as it is: a
# second call costs nothing.
# in: runs COMMAND with each COPY a copy of its TEMPLATE, and removes the
# copies after it, whatever its end (EZR_KEEP_PREFIX=1 keeps them, and then
# makes them full copies that can be looked into). A copy is an overlay on
# the template in a mount namespace of COMMAND's own where one can be made
# (about 3 MB), else a copy of links (below). Each copy's session is ended
# before the namespace goes. EZR_PREFIX_COPY=links makes links anyway.
# copy: the copy of links: every file a hard link to the template's, but for
# the registry files, which Wine's server rewrites in place when a file has
# more than one link (it would change the template): those are real copies.
# remove: ends the prefix's session and removes it with all that went beside
# it.
# Wine's output only ever goes to files: its background processes would keep
# a pipe open.
set -u
unset EZR_WINEPREFIX
here=$(dirname "$0")
. "$here/wine-env.sh"
. "$here/wine-session.sh"

# The files Wine rewrites in place.
registry_files=(system.reg user.reg userdef.reg)

show() {
  echo "--- $1 ---"
  tr -d '\r' <"$1"
}

# copy_links TEMPLATE COPY
copy_links() {
  local template=$1 copy=$2 file
  rm -rf "$copy" "$copy.home"
  cp -al "$template" "$copy" || return 1
  for file in "${registry_files[@]}"; do
    [ -f "$template/$file" ] || continue
    rm -f "$copy/$file"
    cp -p "$template/$file" "$copy/$file" || return 1
  done
  # Wine's desktop files beside it (wine-env.sh), which only Wine reads.
  [ ! -d "$template.home" ] || cp -al "$template.home" "$copy.home"
}

# The inputs a template was made from, one line each: a template made from
# others is made again.
inputs_of() {
  local input
  env -i /usr/lib/wine/wine64 --version 2>/dev/null || env -i /usr/lib/wine/wine --version 2>&1
  echo "$*"
  for input in "$@"; do
    if [ -f "$input/.ezr-template" ]; then
      sha1sum <"$input/.ezr-template"
    elif [ -f "$input" ]; then
      sha1sum <"$input"
    fi
  done
}

remove_prefix() {
  end_wine_session "$1"
  wine_remove_prefix "$1"
  # An overlay's work folder holds a folder of mode 0: its owner, not root
  # alone, must be able to remove it.
  [ ! -d "$1.work" ] || chmod -R u+rwx "$1.work"
  rm -rf "$1.upper" "$1.work" "$1.setup.log" "$1.wait.log"
}

case "${1:-}" in
  make)
    arch=$2 wine_run=$3 prefix=$4
    shift 4
    started=$(date +%s.%N)
    inputs=$(inputs_of "$arch" "$@")
    if [ -f "$prefix/.ezr-template" ] && [ "$(cat "$prefix/.ezr-template")" = "$inputs" ]; then
      echo "template $prefix reused"
      exit 0
    fi
    remove_prefix "$prefix"
    mkdir -p "$(dirname "$prefix")"
    log="$prefix.setup.log"
    : >"$log"
    if [ $# -eq 0 ]; then
      "$wine_run" "$arch" "$prefix" cmd /c exit 0 </dev/null >>"$log" 2>&1 ||
        { show "$log"; echo "FAIL: making the prefix $prefix"; exit 1; }
    else
      from=$1 setup_exe=$2 emulator_dll=$3
      shift 3
      [ -f "$from/.ezr-template" ] || { echo "FAIL: no template at $from"; exit 1; }
      copy_links "$from" "$prefix" || { echo "FAIL: copying $from"; exit 1; }
      rm -f "$prefix/.ezr-template"
      "$wine_run" "$arch" "$prefix" "$setup_exe" register-manager "$(winpath "$emulator_dll")" \
        </dev/null >>"$log" 2>&1 ||
        { show "$log"; echo "FAIL: registering the LCD manager emulator in $prefix"; exit 1; }
      # Xvfb runs no window manager: Wine then draws the frames and captions of
      # its windows itself, so that screenshots show them.
      "$wine_run" "$arch" "$prefix" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f \
        </dev/null >>"$log" 2>&1 || { show "$log"; echo "FAIL: setting up Wine's X11 driver"; exit 1; }
      if [ $# -eq 2 ]; then
        "$wine_run" "$arch" "$prefix" "$setup_exe" install "$(winpath "$1")" "$(winpath "$2")" \
          </dev/null >>"$log" 2>&1 || { show "$log"; echo "FAIL: installing the test driver"; exit 1; }
      fi
    fi
    # The registry reaches its files when the server ends; nothing of a
    # template's session may outlive it.
    end_wine_session "$prefix"
    rm -rf "$prefix.tmp"
    echo "$inputs" >"$prefix/.ezr-template"
    echo "template $prefix made in $(echo "$(date +%s.%N) - $started" | bc) s"
    ;;
  copy)
    [ -f "$2/.ezr-template" ] || { echo "FAIL: no template at $2"; exit 1; }
    copy_links "$2" "$3" || { echo "FAIL: copying $2 to $3"; exit 1; }
    echo "prefix $3 is a copy of $2"
    ;;
  in)
    shift
    pairs=()
    while [ $# -gt 0 ] && [ "$1" != "--" ]; do
      [ $# -ge 2 ] || { echo "usage: $0 in TEMPLATE COPY [...] -- COMMAND" >&2; exit 2; }
      [ -f "$1/.ezr-template" ] || { echo "FAIL: no template at $1"; exit 1; }
      pairs+=("$1" "$2")
      shift 2
    done
    [ "${1:-}" = "--" ] && [ $# -ge 2 ] || { echo "usage: $0 in TEMPLATE COPY [...] -- COMMAND" >&2; exit 2; }
    shift
    copies=()
    for ((k = 1; k < ${#pairs[@]}; k += 2)); do
      copies+=("${pairs[k]}")
      remove_prefix "${pairs[k]}"
      mkdir -p "$(dirname "${pairs[k]}")"
    done
    keep=0
    [ "${EZR_KEEP_PREFIX:-0}" != 1 ] || keep=1
    way=${EZR_PREFIX_COPY:-overlay}
    [ $keep -eq 0 ] || way=links
    mounted=${copies[0]}.mounted
    rm -f "$mounted"
    status=
    if [ "$way" = overlay ]; then
      namespace=(unshare --mount)
      [ "$(id -u)" -eq 0 ] || namespace=(unshare --user --map-root-user --mount)
      # In the namespace: each overlay, the command, then each copy's session
      # ended (the namespace, and the mounts, go with its last process).
      # shellcheck disable=SC2016
      "${namespace[@]}" bash -c '
        here=$1 mounted=$2 count=$3
        shift 3
        . "$here/wine-env.sh"
        . "$here/wine-session.sh"
        pair=("${@:1:count}")
        shift "$count"
        for ((k = 0; k < ${#pair[@]}; k += 2)); do
          t=${pair[k]} c=${pair[k + 1]}
          mkdir -p "$c" "$c.upper" "$c.work" || exit 1
          mount -t overlay overlay -o "lowerdir=$t,upperdir=$c.upper,workdir=$c.work" "$c" \
            2>"$mounted.why" || exit 1
          [ ! -d "$t.home" ] || cp -al "$t.home" "$c.home"
        done
        : >"$mounted"
        "$@"
        status=$?
        for ((k = 1; k < ${#pair[@]}; k += 2)); do end_wine_session "${pair[k]}"; done
        exit $status' bash "$here" "$mounted" "${#pairs[@]}" "${pairs[@]}" "$@"
      status=$?
      if [ ! -f "$mounted" ]; then
        echo "no overlay here ($(cat "$mounted.why" 2>/dev/null || echo "no mount namespace")):" \
          "the prefixes are copies of links"
        status=
        for copy in "${copies[@]}"; do remove_prefix "$copy"; done
      fi
      rm -f "$mounted" "$mounted.why"
    fi
    if [ -z "$status" ]; then
      for ((k = 0; k < ${#pairs[@]}; k += 2)); do
        copy_links "${pairs[k]}" "${pairs[k + 1]}" || { echo "FAIL: copying ${pairs[k]}"; exit 1; }
      done
      "$@"
      status=$?
      for copy in "${copies[@]}"; do end_wine_session "$copy"; done
    fi
    if [ $keep -eq 1 ]; then
      echo "prefixes kept: ${copies[*]}"
    else
      for copy in "${copies[@]}"; do
        remove_prefix "$copy"
        rmdir --ignore-fail-on-non-empty "$(dirname "$copy")" 2>/dev/null
      done
    fi
    exit "$status"
    ;;
  remove)
    if [ "${EZR_KEEP_PREFIX:-0}" = 1 ]; then
      echo "prefix $2 kept"
    else
      remove_prefix "$2"
      echo "prefix $2 removed"
    fi
    ;;
  *)
    echo "usage: $0 make ARCH WINE_RUN PREFIX [FROM SETUP_EXE EMULATOR_DLL [DRIVER_SYS PROFILE]]" >&2
    echo "       $0 in TEMPLATE COPY [TEMPLATE COPY...] -- COMMAND [ARGS...]" >&2
    echo "       $0 copy TEMPLATE COPY" >&2
    echo "       $0 remove PREFIX" >&2
    exit 2
    ;;
esac
