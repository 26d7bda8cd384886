#!/usr/bin/env bash
# Replays a corpus of the applet target once whole and then each seed alone, and fails
# when a seed's run differs between the two: what a run leaves must not reach the next,
# or a finding could not be replayed by itself.
# Usage: fuzz/replay_alone.sh REPLAY_BINARY CORPUS_DIR
set -euo pipefail
replay=$1
corpus=$2
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

runs() {  # the replay's line for each run, in order
  EZR_FUZZ_VERBOSE=1 "$replay" "$@" >/dev/null 2>"$out/stderr" || { cat "$out/stderr" >&2; exit 2; }
  grep '^applet run:' "$out/stderr" || true
}

mapfile -t seeds < <(find "$corpus" -maxdepth 1 -type f | LC_ALL=C sort)
mapfile -t together < <(runs "${seeds[@]}")
[ "${#together[@]}" -eq "${#seeds[@]}" ] ||
  { echo "expected ${#seeds[@]} runs, saw ${#together[@]}" >&2; exit 2; }
status=0
for i in "${!seeds[@]}"; do
  alone=$(runs "${seeds[$i]}")
  if [ "$alone" != "${together[$i]}" ]; then
    status=1
    printf '%s\n  after the seeds before it: %s\n  alone:                     %s\n' \
      "$(basename "${seeds[$i]}")" "${together[$i]}" "$alone"
  fi
done
[ "$status" -eq 0 ] && echo "each of ${#seeds[@]} seeds runs alike alone and after the others"
exit $status
