#!/usr/bin/env python3
"""./dev test's steps, run in a copy of the script on stand-ins for cmake, ctest and the fuzz
script, with a pseudo-terminal as its standard input that nobody types into:
  no step gets the terminal as its input (each stand-in notes a terminal on its standard
  input, as a step that read it would wait there for ever);
  no step sees the caller's variables beside the allow-list (a display, a prefix, a
  stand-in's setting of theirs), and a deliberate knob still reaches them;
  from a terminal, each step shows where it is on one line that updates in place, and its
  time; without one, one line per step;
  the summary gives every failed test and step with the lines that say why.

  dev_steps_test.py DEV_SCRIPT JUNIT_SUMMARY WORK_DIR
"""
import os
import pty
import shutil
import subprocess
import sys

# What each stand-in does: notes its input and environment, prints a build's and a test
# run's progress the way ninja and ctest do, and writes a JUnit file where ctest would.
STAND_IN = r"""#!/bin/bash
. @SETTINGS@
preset= junit=
while [ $# -gt 0 ]; do
  case "$1" in
    --preset) preset=$2 ;;
    --output-junit) junit=$2 ;;
  esac
  shift
done
# (The x64 workflow that keeps its templates is the win64 step.)
name=${preset%-keep-templates}
name=${name:-hostile}
[ "$(basename "$0")" != run.sh ] || name=fuzz
[ ! -t 0 ] || echo "$name" >>"$DEV_STEPS_WORK/terminal"
env | sed "s|^|$name: |" >>"$DEV_STEPS_WORK/environments"
delay=0
[ "$name" != "$DEV_STEPS_SLOW" ] || delay=2
echo "[1/2] Building CXX object a.cpp.o"
sleep "$delay"
echo "[2/2] Linking CXX executable a"
sleep "$delay"
echo "    Start 1: first_test"
echo "1/2 Test #1: first_test .......   Passed    0.01 sec"
echo "    Start 2: second_test"
sleep "$delay"
failed=0
case " $DEV_STEPS_FAIL " in *" $name "*) failed=1 ;; esac
if [ $failed -eq 1 ]; then
  echo "noise before"
  echo "FAIL [$name]: the third frame differs"
  echo "noise after"
fi
case "$name" in native | native-tsan | native-release | win64 | win32) junit=build/$name/junit.xml ;; esac
if [ -n "$junit" ]; then
  mkdir -p "$(dirname "$junit")"
  {
    echo '<?xml version="1.0" encoding="UTF-8"?>'
    echo "<testsuite name=\"$name\" tests=\"2\" failures=\"$failed\">"
    echo '<testcase name="first_test" status="run"><system-out>ok</system-out></testcase>'
    if [ $failed -eq 1 ]; then
      echo "<testcase name=\"second_test\" status=\"fail\"><failure message=\"Failed\"/>"
      echo "<system-out>noise&#10;FAIL [second_test of $name]: the frame differs&#10;noise</system-out></testcase>"
    else
      echo '<testcase name="second_test" status="run"><system-out>ok</system-out></testcase>'
    fi
    echo '</testsuite>'
  } >"$junit"
fi
exit $failed
"""

CALLER = {"DISPLAY": ":5", "WINEPREFIX": "/nonexistent", "EZR_LCD_EMU_BUTTONS": "garbage",
          "GTEST_FILTER": "NoSuch.*", "LD_PRELOAD": "", "EZR_KEEP_RUNS": "1"}
STEPS = ["native", "native-tsan", "native-release", "win64", "win32", "hostile", "tidy",
         "tidy-win64", "fuzz"]

# name | terminal as output | slow step | failing steps | lines the output must hold |
# what it must not hold | status
CASES = [
    ("from a terminal", True, "native", "", ["\r\033[K  0:0", "[2/2] Linking CXX executable a",
                                             "testing 1/2 done, last started: second_test",
                                             "  done after ", "0 failed"], [], 0),
    ("without a terminal", False, "native", "", ["== native: build and test (log: build/test-native.log)",
                                                 "0 failed"], ["\r", "done after"], 0),
    ("failures named with why", False, "", "win64 hostile tidy-win64 fuzz",
     ["  win64: 1 passed, 1 failed, 0 skipped", "  failed: second_test",
      "FAIL [second_test of win64]: the frame differs",
      "hostile-environment: FAILED, see build/hostile-environment.log",
      "FAIL [second_test of hostile]: the frame differs",
      "clang-tidy: FAILED, see build/clang-tidy.log", "FAIL [tidy-win64]: the third frame differs",
      "fuzz: FAILED, see build/fuzz.log", "FAIL [fuzz]: the third frame differs"],
     ["noise"], 1),
]


def make_clone(work, dev, summary, settings):
    clone = os.path.join(work, "clone")
    bin_dir = os.path.join(work, "bin")
    for folder in ("scripts", "fuzz"):
        os.makedirs(os.path.join(clone, folder))
    os.makedirs(bin_dir)
    shutil.copy(dev, os.path.join(clone, "dev"))
    shutil.copy(summary, os.path.join(clone, "scripts", "junit-summary.py"))
    for path in (os.path.join(bin_dir, "cmake"), os.path.join(bin_dir, "ctest"),
                 os.path.join(clone, "fuzz", "run.sh")):
        with open(path, "w") as f:
            f.write(STAND_IN.replace("@SETTINGS@", settings))
        os.chmod(path, 0o755)
    # Every package is there.
    with open(os.path.join(bin_dir, "dpkg-query"), "w") as f:
        f.write("#!/bin/sh\nprintf 'install ok installed'\n")
    os.chmod(os.path.join(bin_dir, "dpkg-query"), 0o755)
    return clone, bin_dir


def run_case(work, dev, summary, tty_out, slow, failing):
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    # The stand-ins' own settings travel through a file: the clean environment drops them.
    settings = os.path.join(work, "settings")
    with open(settings, "w") as f:
        f.write(f"DEV_STEPS_WORK={work}\nDEV_STEPS_SLOW={slow}\nDEV_STEPS_FAIL='{failing}'\n")
    clone, bin_dir = make_clone(work, dev, summary, settings)
    env = dict(os.environ, PATH=bin_dir + ":" + os.environ["PATH"], **CALLER)
    master, slave = pty.openpty()
    out_master = out_slave = None
    log = open(os.path.join(work, "out"), "wb+")
    if tty_out:
        out_master, out_slave = pty.openpty()
    process = subprocess.Popen(["bash", os.path.join(clone, "dev"), "test"], cwd=work, env=env,
                               stdin=slave, stdout=out_slave if tty_out else log,
                               stderr=subprocess.STDOUT, start_new_session=True)
    os.close(slave)
    output = b""
    if tty_out:
        os.close(out_slave)
        while True:
            try:
                chunk = os.read(out_master, 65536)
            except OSError:
                break
            if not chunk:
                break
            output += chunk
    try:
        status = process.wait(timeout=120)
    except subprocess.TimeoutExpired:
        process.kill()
        status = "no end after 120 s"
    os.close(master)
    if tty_out:
        os.close(out_master)
    else:
        log.seek(0)
        output = log.read()
    log.close()
    return status, output.decode(errors="replace").replace("\r\n", "\n")


def main(dev, summary, work):
    failures = []
    for name, tty_out, slow, failing, wants, unwanted, expected in CASES:
        status, output = run_case(work, dev, summary, tty_out, slow, failing)
        problems = []
        if status != expected:
            problems.append(f"status {status}, expected {expected}")
        terminal = os.path.join(work, "terminal")
        if os.path.exists(terminal):
            with open(terminal) as f:
                problems.append("steps with the terminal as their input: " + f.read().strip())
        environments = ""
        if os.path.exists(os.path.join(work, "environments")):
            with open(os.path.join(work, "environments")) as f:
                environments = f.read()
        for step in STEPS:
            seen = [line[len(step) + 2:] for line in environments.splitlines()
                    if line.startswith(step + ": ")]
            if not seen:
                problems.append(f"the step {step!r} did not run")
            leaked = [entry for entry in seen if entry.split("=")[0] in CALLER
                      and entry.split("=")[0] != "EZR_KEEP_RUNS"]
            if leaked:
                problems.append(f"{step!r} saw the caller's {leaked}")
            if seen and "EZR_KEEP_RUNS=1" not in seen:
                problems.append(f"{step!r} lost the deliberate EZR_KEEP_RUNS")
        problems += [f"no {want!r}" for want in wants if want not in output]
        problems += [f"{bad!r} shown" for bad in unwanted if bad in output]
        if problems:
            failures.append(f"FAIL [{name}]: " + "; ".join(problems) + "\n--- output ---\n" + output)
        else:
            print(f"ok [{name}]")
    for failure in failures:
        print(failure)
    if not failures:
        shutil.rmtree(work, ignore_errors=True)
    return 1 if failures else 0


if __name__ == "__main__":
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    sys.exit(main(*sys.argv[1:]))
