#!/bin/bash
# A run in a copy of a template (scripts/wine-prefix.sh in) leaves the
# template exactly as it was, in each way of making the copy that works here:
# every file's kind, mode, size, time and checksum, and every link's target,
# the same before and after two sessions in the copy that write both
# registry hives (the driver's registers under HKLM, a value under HKCU) and
# a file under C:. The copy works as a prefix (the second session reads what
# the first wrote) and goes after the run, a failed one too.
#
#   prefix_copy_test.sh ARCH WINE_RUN PREFIX_TOOL TEMPLATE SETUP_EXE PROFILE WORK_DIR
set -u
arch=$1 wine_run=$2 prefix_tool=$3 template=$4 setup_exe=$5 profile=$6 work=$7
. "$(dirname "$0")/wine_helpers.sh"
rm -rf "$work"
mkdir -p "$work"
copy=$work/wineprefix

fail() {
  echo "FAIL [prefix copy/$arch]: $*"
  "$prefix_tool" remove "$copy" >/dev/null
  [ "${EZR_KEEP_RUNS:-0}" = 1 ] || rm -rf "$work"
  exit 1
}

# listing FILE: what of the template a run could change, one line per entry.
listing() {
  (
    cd "$template" || exit 1
    find . -printf '%y %m %s %T@ %p -> %l\n' | LC_ALL=C sort
    find . -type f -print0 | LC_ALL=C sort -z | xargs -0 md5sum
  ) >"$1" || fail "listing $template"
}

listing "$work/before"
[ -s "$work/before" ] || fail "an empty listing of $template"
mark="copy test $$"
# The run in the copy: two sessions, the second reading the first's writes.
cat >"$work/run.sh" <<EOF
set -u
. "$(dirname "$0")/wine_helpers.sh"
in_copy() { "$wine_run" "$arch" "$copy" "\$@" </dev/null >>"$work/run.log" 2>&1; }
in_copy "$setup_exe" profile "$(winpath "$profile")" || { echo "the registers were not set"; exit 1; }
in_copy reg add 'HKCU\\Software\\EzrCopyTest' /v Mark /d "$mark" /f || { echo "reg add failed"; exit 1; }
in_copy cmd /c "echo $mark>C:\\copy-test.txt" || { echo "cmd failed"; exit 1; }
end_wine_session "$copy"
in_copy reg query 'HKCU\\Software\\EzrCopyTest' /v Mark || { echo "reg query failed"; exit 1; }
tr -d '\r' <"$work/run.log" | grep -qF "$mark" || { echo "the second session did not read the mark"; exit 1; }
[ "\$(tr -d '\r' <"$copy/drive_c/copy-test.txt")" = "$mark" ] || { echo "no file of the run in the copy"; exit 1; }
grep -qF "$mark" "$copy/user.reg" || { echo "the mark is not in the copy's user.reg"; exit 1; }
EOF

ways=0
for way in overlay links; do
  : >"$work/run.log"
  EZR_PREFIX_COPY=$way "$prefix_tool" in "$template" "$copy" -- bash "$work/run.sh" \
    </dev/null >"$work/in.log" 2>&1
  status=$?
  said=$(cat "$work/in.log")
  if [ "$way" = overlay ] && grep -q "^no overlay here" <<<"$said"; then
    echo "$said"
    echo "no overlay here: the copy of links stands for both ways"
    continue
  fi
  [ "$status" -eq 0 ] || fail "$way: the run in the copy: status $status: $said $(tr -d '\r' <"$work/run.log")"
  for left in "$copy" "$copy.upper" "$copy.work"; do
    [ ! -e "$left" ] || fail "$way: $left is still there after the run"
  done
  listing "$work/after"
  if ! diff "$work/before" "$work/after" >"$work/diff"; then
    head -n 20 "$work/diff"
    fail "$way: the run in a copy changed the template $template"
  fi
  echo "$way: a run in a copy wrote both hives and a file there, and left the template as it was"
  ways=$((ways + 1))
done
[ "$ways" -ge 1 ] || fail "no way of copying was tried"

# A failed run's copy goes too.
"$prefix_tool" in "$template" "$copy" -- false </dev/null >"$work/in.log" 2>&1
status=$?
[ "$status" -eq 1 ] || fail "a failed run in a copy: status $status, not its own 1: $(cat "$work/in.log")"
[ ! -e "$copy" ] && [ ! -e "$copy.upper" ] && [ ! -e "$copy.work" ] ||
  fail "a failed run's copy is still there"

rm -rf "$work"
echo "PASS [prefix copy/$arch]"
