#!/bin/bash
# What ./dev does about missing packages, run on stand-ins for the package
# tools, id and sudo in a copy of the script:
#   a user with sudo is shown the sudo line; a user without it (a Debian
#   installed with a root password, or a minimal one) the su line; either
#   line adds the i386 architecture only when a 32-bit package is missing;
#   root installs exactly the missing packages itself.
#
#   install_line_test.sh DEV_SCRIPT WORK_DIR
set -u
dev=$1 work=$2
rm -rf "$work"
mkdir -p "$work"
failed=0

# stand_ins DIR UID WITH_SUDO: a PATH of only what ./dev needs up to its
# build, with id answering UID and the package tools logging their calls.
stand_ins() {
  local bin=$1 uid=$2 with_sudo=$3 tool
  mkdir -p "$bin"
  for tool in dirname grep nproc mkdir rm tail cat; do
    ln -s "$(command -v "$tool")" "$bin/$tool"
  done
  printf '#!/bin/bash\n[ "$1" = -u ] && echo %s && exit 0\nexit 1\n' "$uid" >"$bin/id"
  cat >"$bin/dpkg-query" <<'STUB'
#!/bin/bash
for p in $STUB_MISSING; do [ "$p" = "${!#}" ] && exit 1; done
printf 'install ok installed'
STUB
  printf '#!/bin/bash\necho "dpkg $*" >>"$STUB_LOG"\n' >"$bin/dpkg"
  printf '#!/bin/bash\necho "apt-get $*" >>"$STUB_LOG"\n' >"$bin/apt-get"
  printf '#!/bin/bash\nexit 1\n' >"$bin/cmake"
  [ "$with_sudo" = 0 ] || printf '#!/bin/bash\nexit 1\n' >"$bin/sudo"
  chmod +x "$bin"/*
}

# name | uid | sudo | missing | a line the output must hold ("-" for none)
#      | what the package tools must have been asked ("-" for nothing)
cases=(
  "user-sudo|1000|1|cmake ninja-build|  sudo sh -c 'apt-get update && apt-get install -y --no-install-recommends cmake ninja-build'|-"
  "user-su|1000|0|cmake|  su -c 'apt-get update && apt-get install -y --no-install-recommends cmake'|-"
  "user-su-i386|1000|0|wine32:i386 zip|  su -c 'dpkg --add-architecture i386 && apt-get update && apt-get install -y --no-install-recommends wine32:i386 zip'|-"
  "root|0|0|cmake libpng-dev|-|apt-get -o DPkg::Lock::Timeout=600 -o Dpkg::Use-Pty=0 install -y -qq --no-install-recommends cmake libpng-dev"
  "root-i386|0|0|wine32:i386|-|dpkg --add-architecture i386"
)

for row in "${cases[@]}"; do
  IFS='|' read -r name uid with_sudo missing line asked <<<"$row"
  dir="$work/$name"
  mkdir -p "$dir/clone"
  cp "$dev" "$dir/clone/dev"
  stand_ins "$dir/bin" "$uid" "$with_sudo"
  : >"$dir/calls"
  env -i PATH="$dir/bin" STUB_MISSING="$missing" STUB_LOG="$dir/calls" \
    "$BASH" "$dir/clone/dev" test >"$dir/out" 2>&1
  status=$?
  problem=
  [ "$status" -ne 0 ] || problem="exit status 0"
  if [ "$line" != - ] && ! grep -qxF -- "$line" "$dir/out"; then
    problem="no line \"$line\""
  fi
  if [ "$uid" != 0 ] && [ "$with_sudo" = 0 ] &&
    ! grep -q 'where root has none, its account locked, run the quoted command in any root shell' "$dir/out"; then
    problem="no word of a locked root account"
  fi
  if [ "$uid" != 0 ]; then
    grep -q 'as root works too' "$dir/out" || problem="running as root is not offered"
    [ ! -s "$dir/calls" ] || problem="a user's run called the package tools: $(cat "$dir/calls")"
  elif [ "$asked" != - ] && ! grep -qxF -- "$asked" "$dir/calls"; then
    problem="the package tools were not asked \"$asked\""
  fi
  if [ "$uid" = 0 ] && [ "$missing" != "${missing/i386/}" ] &&
    ! grep -q 'install .*wine32:i386' "$dir/calls"; then
    problem="the 32-bit package was not installed"
  fi
  if [ -n "$problem" ]; then
    echo "FAIL [$name]: $problem"
    echo "--- output ---"; cat "$dir/out"
    echo "--- package tools ---"; cat "$dir/calls"
    failed=1
  else
    echo "ok [$name]"
  fi
done
[ $failed -eq 0 ] && rm -rf "$work"
exit $failed
