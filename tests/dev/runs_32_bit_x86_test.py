#!/usr/bin/env python3
"""What scripts/runs-32-bit-x86.py says of programs the kernel runs, refuses or cannot find.

  runs_32_bit_x86_test.py SCRIPT WORK_DIR

A file the kernel knows no format of stands for a 32-bit program on a kernel without IA-32
emulation: both are refused with ENOEXEC, which execvp would turn into a script run."""
import os
import stat
import subprocess
import sys

REFUSED = "this kernel runs no 32-bit x86 programs\n"


def main(argv):
    script, work = argv[1], argv[2]
    os.makedirs(work, exist_ok=True)
    unknown = os.path.join(work, "unknown-format")
    with open(unknown, "wb") as f:
        f.write(b"\x7fELF\x09\x09not a format any kernel runs\x00(")
    os.chmod(unknown, stat.S_IRWXU)
    failing = os.path.join(work, "fails")
    with open(failing, "w") as f:
        f.write("#!/bin/sh\nexit 3\n")
    os.chmod(failing, stat.S_IRWXU)
    cases = [  # (program, what the script must print)
        (unknown, REFUSED),
        ("/bin/true", ""),
        (failing, ""),  # runs, though it fails: not this host's limit
        (os.path.join(work, "missing"), ""),
    ]
    failures = 0
    for program, expected in cases:
        run = subprocess.run([sys.executable, script, program], capture_output=True, text=True)
        if run.returncode != 0 or run.stdout != expected:
            print(f"FAIL {program}: status {run.returncode}, said {run.stdout!r}, "
                  f"expected {expected!r}; stderr {run.stderr!r}")
            failures += 1
    usage = subprocess.run([sys.executable, script], capture_output=True, text=True)
    if usage.returncode != 2 or "PROGRAM" not in usage.stderr:
        print(f"FAIL no argument: status {usage.returncode}, stderr {usage.stderr!r}")
        failures += 1
    print("ok" if failures == 0 else f"{failures} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
