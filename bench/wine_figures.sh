#!/usr/bin/env bash
# What the shipped program costs under Wine, against the floor programs (bench/refresh_floor.cpp
# and bench/first_frame_floor.cpp, built by the Windows presets): in one prefix with the test
# driver and the LCD manager emulator DLL, on the machine of a profile (default
# tarvo-mobile-rev6), the two take turns:
#   baseline  once, first: the prefix with no program running, over a window of SECONDS
#             (default 32): what Wine's server, the driver's host and Wine's own background
#             processes (the USB/HID bus host and the other services) take whatever runs;
#   screens   for each screen (clocks, title, processor), ROUNDS rounds (default 3) of a run of
#             each, alternately; in each run, after the screen's first frame and 2 s more,
#             the processor time over a window of SECONDS of the program's own process, of
#             processes of the prefix that came up with it, of the Wine server and of the
#             driver's host (the winedevice that holds the test driver), as shares of one
#             core; their sum is the run's total. The background processes of the baseline
#             are shown in a column of their own, outside the total. Then each screen's
#             medians and the program's total's ratio to its floor's, with the program's
#             own process's share beside it;
#   start     STARTS runs (default 9) of each, alternately, from the start of the loader to
#             the first frame, against a floor that does what the start must do before it
#             (bench/first_frame_floor.cpp).
# Every figure carries the 1-minute load average when it was taken. The manager paces both
# alike (a frame at most every 50 ms). Each run's program is ended with SIGKILL after its
# window. The driver's request log is off (DRIVER_LOG=1 keeps it on, cleared before each
# run). The prefix stays in build/wine-figures/ARCH for later runs; KEEP_CALL_LOGS=1 keeps
# each run's calls to the manager there. PROGRAM=path/ezr-lcd-applet.exe measures another
# build of the program (its -cpuid-rewritten.exe copy beside it where CPUID is rewritten).
# Usage: bench/wine_figures.sh [x64|x86] [screens|start|all] [SECONDS] [ROUNDS] [STARTS]
#        (after building the win64 or win32 preset; PROFILE=name picks another profile)
set -euo pipefail
cd "$(dirname "$0")/.."

arch=${1:-x64}
what=${2:-all}
seconds=${3:-32}
rounds=${4:-3}
starts=${5:-9}
case "$arch" in
  x64) build=build/win64 loader=/usr/lib/wine/wine64 winearch=win64 ;;
  x86) build=build/win32 loader=/usr/lib/wine/wine winearch=win32 ;;
  *) echo "usage: $0 [x64|x86] [screens|start|all] [SECONDS] [ROUNDS] [STARTS]" >&2; exit 2 ;;
esac
profile=$(realpath "platform/emulated/profiles/${PROFILE:-tarvo-mobile-rev6}.profile")
# One trap per class of the session's processes ($PLATFORM: see the trap's build).
trap_so=$(realpath "$build")/standins/cpuid_trap/\$PLATFORM/libezr-cpuid-trap.so
setup_exe=$build/standins/driver/ezrtools-setup.exe
manager=$(ls "$build"/standins/lcd_manager/*.dll 2>/dev/null | head -n 1)
for file in "$profile" "${trap_so/\$PLATFORM/x86_64}" "$setup_exe" "$manager" "$build/app/ezr-lcd-applet.exe" \
  "$build/bench/refresh-floor.exe" "$build/bench/first-frame-floor.exe" "${PROGRAM:-$build/app/ezr-lcd-applet.exe}"; do
  [ -f "$file" ] || { echo "missing $file: build first: cmake --workflow --preset ${build#build/}" >&2; exit 2; }
done

. tests/windows/wine_helpers.sh
work=$(realpath -m "build/wine-figures/$arch")
prefix=$work/wineprefix
mkdir -p "$work"

# Where the kernel traps CPUID, the shipped files; elsewhere the copies with their CPUID
# instructions rewritten, for both programs alike.
way=${EZR_CPUID_WAY:-}
[ -n "$way" ] || { grep -qw cpuid_fault /proc/cpuinfo && way=kernel || way=rewritten; }
program=${PROGRAM:-$build/app/ezr-lcd-applet.exe}
floor=$build/bench/refresh-floor.exe start_floor=$build/bench/first-frame-floor.exe
if [ "$way" = rewritten ]; then
  program=${program%.exe}-cpuid-rewritten.exe
  floor=${floor%.exe}-cpuid-rewritten.exe start_floor=${start_floor%.exe}-cpuid-rewritten.exe
fi
for file in "$program" "$floor" "$start_floor"; do
  [ -f "$file" ] || { echo "missing $file" >&2; exit 2; }
done

if [ ! -f "$prefix.figures-ready" ]; then
  echo "== preparing the Wine prefix with the driver and the manager (once; log: $work/setup.out)"
  { scripts/wine-prefix.sh make "$arch" scripts/wine-run.sh "$prefix-plain" &&
    scripts/wine-prefix.sh make "$arch" scripts/wine-run.sh "$prefix" "$prefix-plain" "$setup_exe" \
      "$manager" "$build/standins/driver/ezrtools.sys" "$profile"; } >"$work/setup.out" 2>&1 ||
    { cat "$work/setup.out" >&2; echo "preparing the prefix failed" >&2; exit 1; }
  touch "$prefix.figures-ready"
fi
# The wait for the driver reads its log: on for it, then as asked.
scripts/wine-run.sh "$arch" "$prefix" "$setup_exe" profile "$(winpath "$profile")" \
  </dev/null >"$work/registers.log" 2>&1 &&
  scripts/wine-run.sh "$arch" "$prefix" "$setup_exe" logging on </dev/null >>"$work/registers.log" 2>&1 &&
  scripts/wine-run.sh "$arch" "$prefix" "$setup_exe" wait-interface 60 \
    </dev/null >>"$work/registers.log" 2>&1 &&
  scripts/wine-run.sh "$arch" "$prefix" "$setup_exe" logging "$([ "${DRIVER_LOG:-0}" = 1 ] && echo on || echo off)" \
    </dev/null >>"$work/registers.log" 2>&1 ||
  { tr -d '\r' <"$work/registers.log" >&2; echo "the driver did not take the profile's registers" >&2; exit 1; }

# One session for all the runs: without a program of its own running, Wine ends the
# session's services at once, and each run would start a new session with its driver.
(
  wine_env "$prefix"
  exec "$loader" "$setup_exe" hold </dev/null >"$work/hold.log" 2>&1
) &
holder=$!
ended=0
end_session() {
  [ "$ended" = 1 ] || { kill "$holder" 2>/dev/null; end_wine_session "$prefix"; }
  ended=1
}
trap end_session EXIT

wine_env "$prefix"
export WINEARCH=$winearch
unset DISPLAY
python3 - "$what" "$seconds" "$rounds" "$starts" "$loader" "$(realpath "$program")" \
  "$(realpath "$floor")" "$(realpath "$start_floor")" "$trap_so" "$profile" "$way" "$prefix" \
  "$work" "$(realpath "$setup_exe")" <<'EOF'
import itertools, os, signal, statistics, subprocess, sys, time

(what, seconds, rounds, starts, loader, program, floor, start_floor, trap_so, profile, way,
 prefix, work, setup_exe) = sys.argv[1:]
seconds, rounds, starts = float(seconds), int(rounds), int(starts)
keep_logs = os.environ.get("KEEP_CALL_LOGS") == "1"
driver_log = os.environ.get("DRIVER_LOG") == "1"
run_numbers = itertools.count(1)
SCREENS = {  # the button reads that take the shipped program from the title to the screen
    "clocks": "4@1,0@2", "title": "", "processor": "8@1,0@2"}
ROLES = ("program", "started", "server", "driver host", "background")
IN_TOTAL = ("program", "started", "server", "driver host")

def winpath(path):
    return "Z:" + os.path.realpath(path).replace("/", "\\")

def of_prefix(pid):
    try:
        with open(f"/proc/{pid}/environ", "rb") as f:
            return f"WINEPREFIX={prefix}".encode() in f.read().split(b"\0")
    except OSError:
        return False

def cpu_seconds(pid):
    """The process's processor time, its ended threads' included, to the nanosecond: its
    CPU-time clock (the clock id clock_getcpuclockid gives)."""
    try:
        return time.clock_gettime(((~pid) << 3) | 2)
    except OSError:
        return None

def holds_driver(pid):
    try:
        with open(f"/proc/{pid}/maps", "rb") as f:
            return b"ezrtools.sys" in f.read()
    except OSError:
        return False

def prefix_processes():
    """The prefix's processes: {pid: 'server' | 'driver host' | 'other'}."""
    found = {}
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            exe = os.readlink(f"/proc/{pid}/exe")
        except OSError:
            continue
        if not of_prefix(pid):
            continue
        if os.path.basename(exe).startswith("wineserver"):
            found[int(pid)] = "server"
        elif holds_driver(pid):
            found[int(pid)] = "driver host"
        else:
            found[int(pid)] = "other"
    return found

def lines(path):
    try:
        with open(path, "rb") as f:
            return f.read().splitlines()
    except OSError:
        return []

def load():
    return os.getloadavg()[0]

def setup(*args):
    subprocess.run([loader, setup_exe, *args], stdin=subprocess.DEVNULL,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)

def launch(exe, args, times, extra):
    env = dict(os.environ, LD_PRELOAD=trap_so, EZR_CPUID_PROFILE=profile, EZR_CPUID_WAY=way,
               EZR_LCD_EMU_FRAME_TIMES=winpath(times), **extra)
    if keep_logs:  # each run's calls, for a look at a run whose figures are odd
        env["EZR_LCD_EMU_LOG"] = winpath(f"{work}/calls-{next(run_numbers)}-{os.path.basename(exe)}.log")
    for name in ("EZR_LCD_EMU_FRAMES", "EZR_LCD_EMU_BUTTONS",
                 "EZR_LCD_EMU_WALK", "EZR_LCD_EMU_PRESSES"):
        env.pop(name, None)
    if os.path.exists(times):
        os.remove(times)
    if driver_log:  # each run starts from an empty log, so that both pay alike for it
        setup("clear-log")
    out = open(os.path.join(work, "program.out"), "ab")
    started = time.time()
    child = subprocess.Popen([loader, exe] + args, stdin=subprocess.DEVNULL, stdout=out,
                             stderr=subprocess.STDOUT, env=env)
    return child, started

def wait_first_frame(child, times, limit=60):
    deadline = time.monotonic() + limit
    while not lines(times):
        if child.poll() is not None:
            sys.exit(f"{child.args[1]} ended with {child.returncode} before its first frame "
                     f"(see {work}/program.out)")
        if time.monotonic() > deadline:
            child.kill()
            sys.exit(f"{child.args[1]}: no frame after {limit} s")
        time.sleep(0.02)

def end(child):
    child.send_signal(signal.SIGKILL)
    child.wait()
    time.sleep(0.5)  # the server's clean-up of the process

def shares(roles, window, child=None):
    """Each role's share of one core over `window` seconds: {role: %}, the total, the load."""
    before = {pid: cpu_seconds(pid) for pid in roles}
    start, load_before = time.monotonic(), load()
    time.sleep(window)
    wall = time.monotonic() - start
    share = dict.fromkeys(ROLES, 0.0)
    for pid, role in roles.items():
        used = cpu_seconds(pid)
        if used is not None and before[pid] is not None:
            share[role] += 100 * (used - before[pid]) / wall
    share["total"] = sum(share[role] for role in IN_TOTAL)
    share["load"] = (load_before + load()) / 2
    return share, wall

def measure(kind, exe, args, extra):
    times = os.path.join(work, "times.tsv")
    child, _ = launch(exe, args, times, extra)
    wait_first_frame(child, times)
    time.sleep(2.0)
    roles = {}
    for pid, role in prefix_processes().items():
        if pid == child.pid:
            roles[pid] = "program"
        elif role != "other":
            roles[pid] = role
        else:
            roles[pid] = "background" if pid in background else "started"
    frames_before = len(lines(times))
    share, wall = shares(roles, seconds)
    share["fps"] = (len(lines(times)) - frames_before) / wall
    alive = child.poll() is None
    end(child)
    if not alive:
        sys.exit(f"{kind}: the program ended during its window (see {work}/program.out)")
    return share

def show(label, s, note=""):
    fps = f"  {s['fps']:5.2f} frames/s" if "fps" in s else ""
    print(f"  {label:22} program {s['program']:6.2f} %  started {s['started']:5.2f} %  "
          f"server {s['server']:6.2f} %  driver host {s['driver host']:5.2f} %  "
          f"total {s['total']:6.2f} %  | background {s['background']:5.2f} %  "
          f"(of a core){fps}  load {s['load']:.1f}{note}", flush=True)

def ratio(program_value, floor_value):
    return f"{program_value / floor_value:.2f}" if floor_value > 0 else "? (a floor of 0)"

print(f"CPUID: {way}; {os.cpu_count()} processors, load average {load():.1f}", flush=True)
# A run starts the session if it is not up; the baseline needs it up and settled.
setup("clear-log")
time.sleep(5.0)
baseline_roles = {pid: ("background" if role == "other" else role)
                  for pid, role in prefix_processes().items()}
background = {pid for pid, role in baseline_roles.items() if role == "background"}
base, _ = shares(baseline_roles, seconds)
print(f"baseline, no program, {seconds:.0f} s window:")
show("nothing running", base)
if what in ("screens", "all"):
    summary = []
    for screen, reads in SCREENS.items():
        print(f"{screen} screen, {seconds:.0f} s windows:", flush=True)
        runs = {"program": [], "floor": []}
        for r in range(1, rounds + 1):
            extra = {"EZR_LCD_EMU_BUTTON_READS": reads} if reads else {}
            runs["program"].append(measure("program", program, [], extra))
            show(f"program, round {r}", runs["program"][-1])
            runs["floor"].append(measure("floor", floor, [screen], {}))
            apart = abs(runs["program"][-1]["fps"] / runs["floor"][-1]["fps"] - 1) > 0.05
            show(f"floor, round {r}", runs["floor"][-1],
                 "  (not the program's frame rate)" if apart else "")
        median = {kind: {key: statistics.median(run[key] for run in runs[kind])
                         for key in runs[kind][0]} for kind in runs}
        summary.append((screen, median))
    print(f"medians (load average now {load():.1f}):")
    for screen, median in summary:
        show(f"{screen}, program", median["program"])
        show(f"{screen}, floor", median["floor"])
        print(f"  {screen}: the program costs {ratio(median['program']['total'], median['floor']['total'])} "
              f"times its floor (its own process {median['program']['program']:.2f} %, the floor's "
              f"{median['floor']['program']:.2f} %)", flush=True)
if what in ("start", "all"):
    spans = {"program": [], "floor": []}
    loads = []
    times = os.path.join(work, "times.tsv")
    for r in range(starts):
        for kind, exe in (("program", program), ("floor", start_floor)):
            loads.append(load())
            child, started = launch(exe, [], times, {"EZR_LCD_EMU_EXIT_AFTER_FRAMES": "1"})
            wait_first_frame(child, times)
            first_us = int(lines(times)[0].split(b"\t")[2])
            try:
                child.wait(timeout=60)
            except subprocess.TimeoutExpired:
                end(child)
                sys.exit(f"{kind}: no end after its first frame")
            spans[kind].append(first_us / 1e6 - started)
            time.sleep(0.5)
    for kind in spans:
        print(f"start to first frame, {kind}: median {1000 * statistics.median(spans[kind]):.0f} ms, "
              f"least {1000 * min(spans[kind]):.0f} ms "
              f"({', '.join(f'{1000 * s:.0f}' for s in spans[kind])})")
    print(f"the program takes {ratio(statistics.median(spans['program']), statistics.median(spans['floor']))} "
          f"times its floor to its first frame (load {min(loads):.1f} to {max(loads):.1f})")
EOF
