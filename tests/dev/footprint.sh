#!/bin/bash
# What a command writes outside the clone: the home folder and /tmp are
# compared before and after it, and every entry it made, changed or removed
# there is listed.
#
#   tests/dev/footprint.sh [COMMAND ARGS...]     (default: ./dev test)
#
# The command runs in mount and network namespaces of its own (a user's in a
# user namespace of its own, where the kernel allows one), with
# an empty /tmp and the home folder as an overlay on the real one: it sees
# the home folder as it is, and what it writes there lands in the overlay's
# own layer, so that only the command's writes are listed, whatever else
# runs on the machine. (A home folder that holds the clone is compared by
# listing instead.) The network namespace keeps its X servers' displays
# apart from those of the machine's other X servers, which a /tmp of its
# own no longer shows it. Elsewhere both folders are compared by listing:
# then what another program wrote meanwhile is listed too, and the report
# says so. EZR_FOOTPRINT_PRIVATE_ONLY=1 skips
# (status 77) rather than compare by listing, as a test run beside others
# must. Status 0 when nothing was left, 1 with the list, else the command's
# own failure.
set -u
cd "$(dirname "$0")/../.."
[ $# -gt 0 ] || set -- ./dev test
clone=$PWD

if [ -z "${EZR_FOOTPRINT_INNER:-}" ]; then
  namespaces=(--mount --net)
  # A user mounts in namespaces of its own user namespace, as root there; what
  # it writes stays its own outside.
  [ "$(id -u)" -eq 0 ] || namespaces=(--user --map-root-user "${namespaces[@]}")
  if unshare "${namespaces[@]}" true 2>/dev/null; then
    EZR_FOOTPRINT_INNER=1 exec unshare "${namespaces[@]}" "$0" "$@"
  fi
fi
inner=${EZR_FOOTPRINT_INNER:-}
# A footprint check inside the command (the Wine session's, among the tests)
# must make namespaces of its own, not mount over the ones made here.
unset EZR_FOOTPRINT_INNER
[ -z "$inner" ] || ! command -v ip >/dev/null || ip link set lo up 2>/dev/null
if [ -z "$inner" ] && [ "${EZR_FOOTPRINT_PRIVATE_ONLY:-0}" = 1 ]; then
  echo "SKIP: no mount namespace of its own can be made here (root, or user namespaces, needed)"
  exit 77
fi

mkdir -p build
report=$(mktemp -d "$clone/build/footprint.XXXXXX")
home=$(realpath "${HOME:-/root}")
watched=(/tmp "$home")
layers=()
listed=0
for i in "${!watched[@]}"; do
  dir=${watched[$i]}
  (cd "$dir" && find . -mindepth 1 2>/dev/null | sort) >"$report/before.$i"
  layers[$i]=
  if [ -n "$inner" ] && [ "$dir" = /tmp ] && [[ "$clone/" != /tmp/* ]]; then
    # Empty: all that is found there afterwards was made by the command.
    : >"$report/before.$i"
    mount -t tmpfs tmpfs /tmp && layers[$i]=/tmp
  elif [ -n "$inner" ] && [[ "$clone/" != "$dir/"* ]]; then
    mkdir -p "$report/layer.$i"
    mount -t tmpfs tmpfs "$report/layer.$i"
    mkdir "$report/layer.$i/upper" "$report/layer.$i/work"
    mount -t overlay overlay \
      -o "lowerdir=$dir,upperdir=$report/layer.$i/upper,workdir=$report/layer.$i/work" "$dir" &&
      layers[$i]=$report/layer.$i/upper
  fi
  [ -n "${layers[$i]}" ] || listed=1
done

"$@"
status=$?

# "+ PATH" made, "~ PATH" changed, "- PATH" removed.
for i in "${!watched[@]}"; do
  dir=${watched[$i]}
  if [ -n "${layers[$i]}" ]; then
    (cd "${layers[$i]}" && find . -mindepth 1 | sort) | while IFS= read -r rel; do
      if [ -c "${layers[$i]}/$rel" ]; then
        echo "- $dir/${rel#./}"
      elif grep -qxF -- "$rel" "$report/before.$i"; then
        # A folder that was there is copied up when something in it changes.
        [ -d "${layers[$i]}/$rel" ] || echo "~ $dir/${rel#./}"
      else
        echo "+ $dir/${rel#./}"
      fi
    done
  else
    (cd "$dir" && find . -mindepth 1 2>/dev/null | sort) >"$report/after.$i"
    # The clone itself is not outside it.
    comm -13 "$report/before.$i" "$report/after.$i" | while IFS= read -r rel; do
      [[ "$dir/${rel#./}/" == "$clone/"* ]] || echo "+ $dir/${rel#./}"
    done
  fi
done >"$report/changes"
left=$(cat "$report/changes")
for i in "${!watched[@]}"; do
  [ -z "${layers[$i]}" ] || [ "${layers[$i]}" = /tmp ] ||
    { umount "${watched[$i]}" && umount "$report/layer.$i"; }
done
rm -rf "$report"

how="only the command's own writes"
[ $listed -eq 0 ] ||
  how="a listing before and after: entries other programs made meanwhile are listed too"
echo
if [ -n "$left" ]; then
  echo "footprint: left outside the clone ($how):"
  # The folders, not every file in them.
  awk '{ path = substr($0, 3) } NR == 1 || index(path, last "/") != 1 { print "  " $0; last = path }' \
    <<<"$left"
  exit 1
fi
echo "footprint: nothing left in ${watched[*]} ($how)"
exit "$status"
