#!/bin/bash
# The footprint check against commands whose writes are known, with the
# caller's TMPDIR a folder that does not exist: a write to /tmp, one to the
# home folder, a change and a removal there are each listed, and only they;
# a command that writes only into the clone's build/ leaves nothing.
#
#   footprint_test.sh FOOTPRINT_SH
set -u
footprint=$1
home=$(realpath "${HOME:-/root}")
mark=ezr-footprint-test-$$
work=$(dirname "$footprint")/../../build/$mark
mkdir -p "$work"
work=$(realpath "$work")
# What the removal and change cases find in the home folder beforehand.
touch "$home/.$mark-old" "$home/.$mark-kept"
trap 'rm -rf "$home/.$mark-old" "$home/.$mark-kept" "$work"' EXIT
failed=0

# name | the command | the listing's lines ("" for nothing left) | status
cases=(
  "nothing outside|touch $work/inside||0"
  "a write to /tmp|mkdir /tmp/$mark \&\& touch /tmp/$mark/a /tmp/$mark/b|  + /tmp/$mark|1"
  "a write to the home folder|touch $home/.$mark-new|  + $home/.$mark-new|1"
  "a change in the home folder|echo x >>$home/.$mark-kept|  ~ $home/.$mark-kept|1"
  "a removal in the home folder|rm $home/.$mark-old|  - $home/.$mark-old|1"
)
for row in "${cases[@]}"; do
  IFS='|' read -r name command want expected <<<"$row"
  command=${command//\\&/&}
  out=$(TMPDIR=/nonexistent/$mark "$footprint" --private-only --outside-only sh -c "$command" </dev/null 2>&1)
  status=$?
  if [ $status -eq 77 ]; then
    echo "$out"
    exit 77
  fi
  listed=$(sed -n 's/^  \([-+~] \)/  \1/p' <<<"$out")
  if [ $status -ne "$expected" ] || [ "$listed" != "$want" ]; then
    echo "FAIL [$name]: status $status (expected $expected), listed:"
    echo "${listed:-(nothing)}"
    echo "expected: ${want:-(nothing)}"
    echo "--- output ---"
    echo "$out"
    failed=1
  else
    echo "ok [$name]"
  fi
  # The command's writes went to the check's own layers, not to the real folders.
  if [ -e "/tmp/$mark" ] || [ -e "$home/.$mark-new" ] || [ ! -e "$home/.$mark-old" ] ||
    [ -s "$home/.$mark-kept" ]; then
    echo "FAIL [$name]: the command wrote to the real /tmp or home folder"
    failed=1
  fi
done
exit $failed
