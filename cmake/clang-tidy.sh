#!/usr/bin/env bash
# clang-tidy with the checked-in .clang-tidy over the product code (app/, lcd/, lcdclient/, hw/,
# cpu/, northbridge/, platform/): the native sources through build/native's compile commands,
# the Windows backend and entry through build/win64's. Prints each warning once and exits
# non-zero on any warning or error. Run it after configuring the native and win64 presets
# (./dev test does both first).
set -euo pipefail
cd "$(dirname "$0")/.."

tidy=clang-tidy-14
command -v "$tidy" >/dev/null || { echo "clang-tidy.sh: $tidy is missing (apt-get install clang-tidy-14)" >&2; exit 2; }
for db in build/native/compile_commands.json build/win64/compile_commands.json; do
  [ -f "$db" ] || { echo "clang-tidy.sh: $db is missing: configure its preset first" >&2; exit 2; }
done

out=build/clang-tidy
rm -rf "$out"
mkdir -p "$out"
python3 - "$out" <<'EOF'
import json, os, sys
out = sys.argv[1]
root = os.getcwd() + "/"
product = ("app/", "lcd/", "lcdclient/", "hw/", "cpu/", "northbridge/", "platform/")
def sources(db):
    return sorted({e["file"] for e in json.load(open(db))
                   if e["file"].startswith(root) and e["file"][len(root):].startswith(product)})
native = sources("build/native/compile_commands.json")
# What only the Windows build compiles; the shared logic is checked natively.
windows = [f for f in sources("build/win64/compile_commands.json") if f not in native]
open(f"{out}/native.txt", "w").write("".join(f + "\n" for f in native))
open(f"{out}/win64.txt", "w").write("".join(f + "\n" for f in windows))
EOF

# clang does not find the MinGW C++ library by itself: take the cross compiler's own folders.
mingw_includes=()
while read -r dir; do
  mingw_includes+=("--extra-arg=-isystem$dir")
done < <(x86_64-w64-mingw32-g++-posix -xc++ -E -v - </dev/null 2>&1 |
  sed -n '/search starts here/,/End of search/p' | grep -E '^ /.*/include/c\+\+' | sed 's/^ //')

common=(--quiet --extra-arg=-Wno-unknown-warning-option)
# One file per run: clang-tidy 14's va_list checker carries state from one file to the next.
jobs=${TIDY_JOBS:-8}
xargs -P "$jobs" -n 1 "$tidy" -p build/native "${common[@]}" <"$out/native.txt" >"$out/native.log" 2>&1 || true
xargs -P "$jobs" -n 1 "$tidy" -p build/win64 "${common[@]}" \
  --extra-arg-before=--target=x86_64-w64-mingw32 --extra-arg=-nostdinc++ "${mingw_includes[@]}" \
  <"$out/win64.txt" >"$out/win64.log" 2>&1 || true

files=$(cat "$out/native.txt" "$out/win64.txt" | wc -l)
[ "$files" -gt 0 ] || { echo "clang-tidy.sh: no product sources found in the compile commands" >&2; exit 2; }
grep -hE '^/.*: (warning|error): |^Error while processing' "$out/native.log" "$out/win64.log" | sed "s|^$PWD/||" | sort -u \
  >"$out/findings.txt" || true
if [ -s "$out/findings.txt" ]; then
  cat "$out/findings.txt"
  echo "clang-tidy: $(wc -l <"$out/findings.txt") findings in $files files (logs in $out/)"
  exit 1
fi
echo "clang-tidy: no warnings in $files files"
