#!/bin/bash
# What a command writes outside the clone's build/: the home folder and /tmp
# are compared before and after it, and every entry it made, changed or
# removed there is listed; so is every file it left in the clone outside
# build/ (what git status shows that it did not show before).
#
#   tests/dev/footprint.sh [--private-only] [--outside-only] [COMMAND ARGS...]
#                                                 (default: ./dev test)
#
# The command runs in mount and network namespaces of its own (a user's in a
# user namespace of its own, where the kernel allows one), with an empty
# /tmp and the home folder as an overlay on the real one: it sees the home
# folder as it is, and what it writes there lands in the overlay's own
# layer. Where the clone lies in one of them (a clone under /tmp, or in the
# home folder), the clone itself is mounted back at its own path, so that it
# stays as it is while only the command's writes around it are listed,
# whatever else runs on the machine. The network namespace keeps its X
# servers' displays apart from those of the machine's other X servers,
# which a /tmp of its own no longer shows it.
#
# Where no namespace can be made (a chroot, a container without user
# namespaces), both folders are compared by listing: then what another
# program wrote meanwhile is listed too, and the report says so;
# --private-only skips instead (status 77), as a test run beside others
# must. --outside-only leaves the clone out (a test of one build tree, which
# other tests of the clone write beside). Status 0 when nothing was left, 1
# with the list, else the command's own failure.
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
cd "$(dirname "$0")/../.."
clone=$(pwd -P)
[ $# -gt 0 ] || set -- ./dev test

# The namespace this script made for itself is told by its identity, not by
# a variable alone, which a caller's environment could hold.
outer_ns=${EZR_FOOTPRINT_OUTER_NS:-}
unset EZR_FOOTPRINT_OUTER_NS
inner=
if [ -n "$outer_ns" ] && [ "$(readlink /proc/self/ns/mnt)" != "$outer_ns" ]; then
  inner=1
else
  namespaces=(--mount --net)
  # A user mounts in namespaces of its own user namespace, as root there; what
  # it writes stays its own outside.
  [ "$(id -u)" -eq 0 ] || namespaces=(--user --map-root-user "${namespaces[@]}")
  flags=()
  [ $private_only -eq 0 ] || flags+=(--private-only)
  [ $outside_only -eq 0 ] || flags+=(--outside-only)
  if unshare "${namespaces[@]}" true 2>/dev/null; then
    EZR_FOOTPRINT_OUTER_NS=$(readlink /proc/self/ns/mnt) \
      exec unshare "${namespaces[@]}" "$clone/tests/dev/footprint.sh" "${flags[@]}" "$@"
  fi
  why=$(unshare "${namespaces[@]}" true 2>&1)
  if [ $private_only -eq 1 ]; then
    echo "SKIP: no mount namespace of its own can be made here, so what the command wrote" \
      "cannot be told from what others write meanwhile (unshare ${namespaces[*]}: $why)"
    exit 77
  fi
fi
[ -z "$inner" ] || ! command -v ip >/dev/null || ip link set lo up 2>/dev/null

mkdir -p build
report=$(mktemp -d "$clone/build/footprint.XXXXXX")
home=$(realpath "${HOME:-/root}")
watched=(/tmp "$home")
layers=()
listed=0
# list DIR: every entry under DIR, as ./PATH, sorted; the clone's own
# entries left out.
list() {
  (cd "$1" && find . -mindepth 1 -path "./${clone#"$1"/}" -prune -print -o -print 2>/dev/null | sort)
}
# The clone, held open for mounting it back where a private folder hides it.
exec 8<"$clone"
for i in "${!watched[@]}"; do
  dir=${watched[$i]}
  layers[$i]=
  if [ -n "$inner" ] && [ "$dir" = /tmp ]; then
    # Empty: all that is found there afterwards was made by the command.
    : >"$report/before.$i"
    mount -t tmpfs -o mode=1777 tmpfs /tmp && layers[$i]=/tmp
  elif [ -n "$inner" ]; then
    list "$dir" >"$report/before.$i"
    mkdir -p "$report/layer.$i"
    mount -t tmpfs tmpfs "$report/layer.$i"
    mkdir "$report/layer.$i/upper" "$report/layer.$i/work"
    mount -t overlay overlay \
      -o "lowerdir=$dir,upperdir=$report/layer.$i/upper,workdir=$report/layer.$i/work" "$dir" &&
      layers[$i]=$report/layer.$i/upper
  else
    list "$dir" >"$report/before.$i"
  fi
  if [ -n "${layers[$i]}" ] && [[ "$clone/" == "$dir/"* ]]; then
    mkdir -p "$clone"
    # With what is mounted inside it (the overlay's layers).
    if ! mount --no-canonicalize --rbind /proc/self/fd/8 "$clone"; then
      echo "FAIL: the clone could not be mounted back at $clone"
      exit 1
    fi
  fi
  [ -n "${layers[$i]}" ] || listed=1
done
exec 8<&-

# What git shows of the clone beside build/ (git is quiet where the clone
# is no git work tree).
clone_status() {
  git -C "$clone" status --porcelain --ignored 2>/dev/null | sort
}
[ $outside_only -eq 1 ] || clone_status >"$report/clone.before"

"$@"
status=$?

# not_ours DIR REL: REL (./...) is the clone, inside it, or a folder on the
# way to it.
not_ours() {
  local path=$1/${2#./}
  [[ "$path/" == "$clone/"* || "$clone/" == "$path/"* ]]
}

# "+ PATH" made, "~ PATH" changed, "- PATH" removed.
for i in "${!watched[@]}"; do
  dir=${watched[$i]}
  if [ -n "${layers[$i]}" ] && [ "${layers[$i]}" != /tmp ]; then
    (cd "${layers[$i]}" && find . -mindepth 1 | sort) | while IFS= read -r rel; do
      if [ -c "${layers[$i]}/$rel" ]; then
        echo "- $dir/${rel#./}"
      elif grep -qxF -- "$rel" "$report/before.$i"; then
        # A folder that was there is copied up when something in it changes.
        [ -d "${layers[$i]}/$rel" ] || echo "~ $dir/${rel#./}"
      else
        not_ours "$dir" "$rel" || echo "+ $dir/${rel#./}"
      fi
    done
  else
    list "$dir" >"$report/after.$i"
    comm -13 "$report/before.$i" "$report/after.$i" | while IFS= read -r rel; do
      not_ours "$dir" "$rel" || echo "+ $dir/${rel#./}"
    done
  fi
done >"$report/changes"
if [ $outside_only -eq 0 ]; then
  clone_status >"$report/clone.after"
  comm -13 "$report/clone.before" "$report/clone.after" | grep -vxF '!! build/' |
    sed "s|^.. |+ $clone/|" >>"$report/changes"
fi
left=$(cat "$report/changes")
for i in "${!watched[@]}"; do
  [ -z "${layers[$i]}" ] || [ "${layers[$i]}" = /tmp ] ||
    { umount --lazy "${watched[$i]}" && umount --lazy "$report/layer.$i"; }
done
rm -rf "$report"

how="only the command's own writes"
[ $listed -eq 0 ] ||
  how="a listing before and after: entries other programs made meanwhile are listed too"
places="${watched[*]}"
[ $outside_only -eq 1 ] || places+=" and the clone outside build/"
echo
if [ -n "$left" ]; then
  echo "footprint: left in $places ($how):"
  # The folders, not every file in them.
  awk '{ path = substr($0, 3) } NR == 1 || index(path, last "/") != 1 { print "  " $0; last = path }' \
    <<<"$left"
  exit 1
fi
echo "footprint: nothing left in $places ($how)"
exit "$status"
