#!/usr/bin/env python3
"""Says why this host cannot run 32-bit x86 programs; says nothing where it can.

  runs-32-bit-x86.py PROGRAM    PROGRAM: a 32-bit x86 program that ends by itself (Wine's loader)

A kernel without IA-32 emulation refuses such a program as a format it does not know. The
program is started here directly: CMake and execvp would run a refused program as a script
instead, and say only that its text makes no sense. A missing or otherwise failing
program says nothing: that is not this host's limit, and whatever needs it fails on its own.
"""
import errno
import subprocess
import sys


def main(argv):
    if len(argv) != 2:
        sys.stderr.write(__doc__.splitlines()[2].strip() + "\n")
        return 2
    try:
        subprocess.run([argv[1], "--version"], stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=60)
    except OSError as error:
        if error.errno == errno.ENOEXEC:
            print("this kernel runs no 32-bit x86 programs")
    except subprocess.TimeoutExpired:
        pass
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
