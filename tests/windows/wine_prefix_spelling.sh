#!/bin/bash
# The runner tells a prefix by the prefix itself, not by how its path is
# spelled: while a run of the prefix goes on, programs that hang under other
# spellings of it (p/./, a//p) fail as hangs (124), not as Wine's fault, and
# the first run goes on to its own end, its session untouched.
#
#   wine_prefix_spelling.sh ARCH WINE_RUN HANG_ONCE_EXE PREFIX WORK_DIR
set -u
arch=$1 wine_run=$2 hang_once=$3 prefix=$4 work=$5
. "$(dirname "$0")/wine_helpers.sh"
rm -rf "$work"
mkdir -p "$work"
prefix=$(realpath -m "$prefix")
jobs=()
fail() {
  echo "FAIL [prefix spelling/$arch]: $*"
  local job
  for job in "${jobs[@]}"; do kill "$job" 2>/dev/null; done
  wait 2>/dev/null
  exit 1
}

# The run that must go on: it waits long enough to outlast the hangs' limit
# and their ending.
EZR_WINE_TIMEOUT=200 "$wine_run" "$arch" "$prefix" "$hang_once" "$(winpath "$work/marker-long")" 45 \
  </dev/null >"$work/long.log" 2>&1 &
long=$!
jobs+=("$long")
for _ in $(seq 600); do
  [ -s "$work/marker-long" ] && break
  kill -0 "$long" 2>/dev/null || break
  sleep 0.2
done
[ -s "$work/marker-long" ] || fail "the long run did not start: $(cat "$work/long.log")"

# name | the prefix spelled another way
rows=("dot|$(dirname "$prefix")/./$(basename "$prefix")" "slashes|$(dirname "$prefix")//$(basename "$prefix")"
  "trailing-dot|$prefix/./")
hangs=()
for row in "${rows[@]}"; do
  IFS='|' read -r name spelling <<<"$row"
  EZR_WINE_TIMEOUT=10 "$wine_run" "$arch" "$spelling" "$hang_once" "$(winpath "$work/marker-$name")" \
    </dev/null >"$work/hang-$name.log" 2>&1 &
  hangs+=($!)
  jobs+=($!)
done
for i in "${!rows[@]}"; do
  IFS='|' read -r name spelling <<<"${rows[$i]}"
  wait "${hangs[$i]}"
  status=$?
  echo "--- the hang under $spelling ---"
  cat "$work/hang-$name.log"
  [ "$status" -eq 124 ] || fail "$name: status $status, expected 124"
  grep -qxF "wine-run: FAIL: no end after 10 s; the prefix $prefix was running:" "$work/hang-$name.log" ||
    fail "$name: not reported as a hang of $prefix"
  ! grep -q "Wine's fault" "$work/hang-$name.log" || fail "$name: taken for Wine's fault"
  [ "$(tr -d '\r' <"$work/marker-$name" | tr '\n' ' ')" = "hung " ] ||
    fail "$name: the program's runs: $(tr '\n' ' ' <"$work/marker-$name"), expected one"
done

wait "$long"
status=$?
jobs=()
echo "--- the long run ---"
cat "$work/long.log"
[ "$status" -eq 0 ] || fail "the long run: status $status"
[ "$(tr -d '\r' <"$work/long.log")" = waited ] || fail "the long run did not reach its end"
[ "$(tr -d '\r' <"$work/marker-long" | tr '\n' ' ')" = "waiting waited " ] ||
  fail "the long run's program: $(tr '\n' ' ' <"$work/marker-long")"
rm -rf "$work"
echo "PASS [prefix spelling/$arch]"
