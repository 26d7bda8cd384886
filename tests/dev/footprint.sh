#!/bin/bash
# What a command writes outside the clone's build/: every entry it made,
# changed or removed in /tmp and in the home folder is listed, and so is
# every file it left in the clone outside build/ (what git status shows that
# it did not show before).
#
#   tests/dev/footprint.sh [--private-only] [--outside-only] [COMMAND ARGS...]
#                                                 (default: ./dev test)
#
# The command runs under bubblewrap, in mount and network namespaces of its
# own: a fresh /tmp (a folder of this check's own, so all that is found in
# it afterwards was made by the command), and the home folder as an overlay
# on the real one, whose writable layer holds exactly what the command wrote
# there. Where the clone lies in one of them (a clone under /tmp, or in the
# home folder), it is bound back at its own path, so that it stays as it is
# while only the command's writes around it are listed, whatever else runs
# on the machine. TMPDIR is /tmp inside. The network namespace keeps its X
# servers' displays apart from those of the machine's other X servers, which
# a /tmp of its own no longer shows it.
#
# Where bubblewrap cannot make its namespaces (a chroot, a container without
# user namespaces), both folders are compared by listing: then what another
# program wrote meanwhile is listed too, and the report says so;
# --private-only skips instead (status 77), as a test run beside others
# must. --outside-only leaves the clone out (a test of one build tree, which
# other tests of the clone write beside). Status 0 when nothing was left, 1
# with the list, else the command's own failure. No listing uses the
# caller's TMPDIR: what needs room on disk uses this check's own folder.
set -u
private_only=0 outside_only=0
while [ $# -gt 0 ]; do
  case "$1" in
    --private-only) private_only=1 ;;
    --outside-only) outside_only=1 ;;
    *) break ;;
  esac
  shift
done
cd "$(dirname "$0")/../.." || exit 2
clone=$(pwd -P)
[ $# -gt 0 ] || set -- ./dev test
home=$(realpath "${HOME:-/root}")

mkdir -p build
report=$(mktemp -d "$clone/build/footprint.XXXXXX")
export TMPDIR=$report
sorted() { LC_ALL=C sort -T "$report"; }

# The clone, when it lies in a folder that is replaced.
clone_back=()
for dir in /tmp "$home"; do
  [[ "$clone/" != "$dir/"* ]] || clone_back=(--bind "$clone" "$clone")
done
# The home overlay's work folder holds a folder of mode 0, which only root
# could remove as it is.
remove_report() {
  chmod -R u+rwx "$report" 2>/dev/null
  rm -rf "$report"
}
mkdir -m 1777 "$report/tmp"
mkdir "$report/home" "$report/home-work"
box=(bwrap --dev-bind / / --unshare-net --die-with-parent
  --bind "$report/tmp" /tmp
  --overlay-src "$home" --overlay "$report/home" "$report/home-work" "$home"
  "${clone_back[@]}" --setenv TMPDIR /tmp --chdir "$clone" --)
private=1
if ! why=$("${box[@]}" true 2>&1 </dev/null); then
  private=0
  if [ $private_only -eq 1 ]; then
    remove_report
    echo "SKIP: bubblewrap cannot make its namespaces here, so what the command wrote" \
      "cannot be told from what others write meanwhile (${why:-no reason given})"
    exit 77
  fi
fi

# list DIR: every entry under DIR, as ./PATH, sorted; the clone's own
# entries left out.
list() {
  (cd "$1" && find . -mindepth 1 -path "./${clone#"$1"/}" -prune -print -o -print 2>/dev/null | sorted)
}
# What git shows of the clone beside build/ (git is quiet where the clone
# is no git work tree).
clone_status() {
  git -C "$clone" status --porcelain --ignored 2>/dev/null | sorted
}
[ $outside_only -eq 1 ] || clone_status >"$report/clone.before"

if [ $private -eq 1 ]; then
  "${box[@]}" "$@"
  status=$?
else
  list /tmp >"$report/before.0"
  list "$home" >"$report/before.1"
  (export TMPDIR=/tmp; exec "$@")
  status=$?
fi

# not_ours PATH: PATH is the clone, inside it, or a folder on the way to it.
not_ours() {
  [[ "$1/" == "$clone/"* || "$clone/" == "$1/"* ]]
}

# "+ PATH" made, "~ PATH" changed, "- PATH" removed.
if [ $private -eq 1 ]; then
  (cd "$report/tmp" && find . -mindepth 1) | while IFS= read -r rel; do
    not_ours "/tmp/${rel#./}" || echo "+ /tmp/${rel#./}"
  done
  # The overlay's layer: a removed entry is a character device there, and a
  # folder that was there is copied up when something in it changes.
  (cd "$report/home" && find . -mindepth 1) | while IFS= read -r rel; do
    path=$home/${rel#./}
    if [ -c "$report/home/$rel" ]; then
      echo "- $path"
    elif [ -e "$path" ] || [ -L "$path" ]; then
      [ -d "$report/home/$rel" ] || echo "~ $path"
    else
      not_ours "$path" || echo "+ $path"
    fi
  done
else
  watched=(/tmp "$home")
  for i in 0 1; do
    dir=${watched[$i]}
    list "$dir" | LC_ALL=C comm -13 "$report/before.$i" - | while IFS= read -r rel; do
      not_ours "$dir/${rel#./}" || echo "+ $dir/${rel#./}"
    done
  done
fi | sorted >"$report/changes"
if [ $outside_only -eq 0 ]; then
  clone_status | LC_ALL=C comm -13 "$report/clone.before" - | grep -vxF '!! build/' |
    sed "s|^.. |+ $clone/|" >>"$report/changes"
fi

how="only the command's own writes"
[ $private -eq 1 ] ||
  how="a listing before and after: entries other programs made meanwhile are listed too"
places="/tmp $home"
[ $outside_only -eq 1 ] || places+=" and the clone outside build/"
echo
if [ -s "$report/changes" ]; then
  echo "footprint: left in $places ($how):"
  # The folders, not every file in them.
  awk '{ path = substr($0, 3) } NR == 1 || index(path, last "/") != 1 { print "  " $0; last = path }' \
    "$report/changes"
  remove_report
  exit 1
fi
remove_report
echo "footprint: nothing left in $places ($how)"
exit "$status"
