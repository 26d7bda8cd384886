#!/usr/bin/env python3
"""The CPUID rewriting tool against the shipped program of this build, and its refusals.

  cpuid_rewrite_test.py TOOL OBJDUMP PROGRAM REWRITTEN WORK_DIR

PROGRAM is the shipped exe, REWRITTEN the copy the build made of it.
"""
import os
import re
import stat
import subprocess
import sys

failures = []


def check(ok, what):
    if not ok:
        failures.append(what)


def run_tool(tool, objdump, source, target):
    return subprocess.run([sys.executable, tool, objdump, source, target], capture_output=True,
                          text=True)


def disassembly_sites(objdump, path, mnemonic):
    listing = subprocess.run([objdump, "-d", "-w", path], capture_output=True, text=True,
                             check=True).stdout
    pattern = re.compile(r"^\s*([0-9a-f]+):\t[0-9a-f ]+\t\s*" + mnemonic + r"\s*$")
    return sorted(int(m.group(1), 16) for m in map(pattern.match, listing.splitlines()) if m)


def check_copy(tool, objdump, program, product, work):
    copy = os.path.join(work, "rewritten.exe")
    run = run_tool(tool, objdump, program, copy)
    check(run.returncode == 0, f"the shipped program was refused: {run.stderr.strip()}")
    if run.returncode != 0:
        return
    listed = [(int(a, 16), int(o, 16)) for a, o in
              re.findall(r"^cpuid at 0x([0-9a-f]+): file offset 0x([0-9a-f]+)", run.stdout, re.M)]
    check(listed, "no site listed")
    with open(program, "rb") as f:
        before = f.read()
    with open(copy, "rb") as f:
        after = f.read()
    check(len(before) == len(after), f"the copy has {len(after)} bytes, the program {len(before)}")
    changed = {i for i in range(min(len(before), len(after))) if before[i] != after[i]}
    at_sites = {o + k for _, o in listed for k in (0, 1)}
    check(changed == at_sites,
          "the copy differs elsewhere than at the listed sites: "
          f"{sorted(changed - at_sites)[:8]} changed, {sorted(at_sites - changed)[:8]} not")
    for address, offset in listed:
        check(before[offset:offset + 2] == b"\x0f\xa2" and after[offset:offset + 2] == b"\xcd\x77",
              f"site 0x{address:x}: {before[offset:offset + 2].hex()} made "
              f"{after[offset:offset + 2].hex()}, expected 0fa2 made cd77")
    # The disassembler's own view: each CPUID became an int 0x77 at its address, none is left.
    was = disassembly_sites(objdump, program, "cpuid")
    check(was == sorted(a for a, _ in listed),
          f"listed {len(listed)} sites, the program's disassembly has {len(was)} CPUIDs")
    check(disassembly_sites(objdump, copy, "cpuid") == [], "a CPUID is left in the copy")
    check(disassembly_sites(objdump, copy, r"int\s+\$0x77") == was,
          "the copy's int 0x77 instructions are not at the program's CPUID addresses")
    check(stat.S_IMODE(os.stat(copy).st_mode) == stat.S_IMODE(os.stat(program).st_mode),
          "the copy lost the program's permissions")
    with open(product, "rb") as f:
        check(f.read() == after, f"the build's copy {product} is not the program rewritten now")


def fake_disassembler(work, name, listing, status=0):
    """A stand-in for objdump that prints `listing` and exits with `status`."""
    path = os.path.join(work, name)
    with open(path + ".txt", "w") as f:
        f.write(listing)
    with open(path, "w") as f:
        f.write(f"#!/bin/sh\ncat '{path}.txt'\nexit {status}\n")
    os.chmod(path, 0o755)
    return path


def check_refusals(tool, objdump, program, work):
    with open(program, "rb") as f:
        image = f.read()
    pe = int.from_bytes(image[0x3C:0x40], "little")
    magic = int.from_bytes(image[pe + 24:pe + 26], "little")
    base = int.from_bytes(image[pe + 48:pe + 56], "little") if magic == 0x20B else \
        int.from_bytes(image[pe + 52:pe + 56], "little")
    first_site = disassembly_sites(objdump, program, "cpuid")[0]

    def listing(address):
        return f"\n{os.path.basename(program)}:\n\n  {address:x}:\t0f a2\tcpuid\n"

    def file_with(name, content):
        path = os.path.join(work, name)
        with open(path, "wb") as f:
            f.write(content)
        return path

    # what, the program, the disassembler, words the refusal must contain
    cases = [
        ("a text file", file_with("text.exe", b"not a program\n"), objdump, "not a PE image"),
        ("an MZ header without a PE image", file_with("mz.exe", b"MZ" + bytes(0x3E) + bytes(8)),
         objdump, "not a PE image"),
        ("headers cut short", file_with("cut.exe", image[:pe + 30]), objdump, "not a PE image"),
        # The image base itself: the headers, which no section holds.
        ("a site outside every section", program,
         fake_disassembler(work, "outside", listing(base)), "outside every section"),
        ("a site whose bytes are not CPUID", program,
         fake_disassembler(work, "shifted", listing(first_site + 1)), "not 0f a2"),
        ("a listing without CPUID", program, fake_disassembler(work, "none", "\n"),
         "no CPUID instruction"),
        ("a failing disassembler", program, fake_disassembler(work, "failing", "", 1),
         "disassembler"),
    ]
    for i, (what, source, disassembler, words) in enumerate(cases):
        target = os.path.join(work, f"refused-{i}.exe")
        for stale in (target, target + ".partial"):
            if os.path.exists(stale):
                os.remove(stale)
        run = run_tool(tool, disassembler, source, target)
        check(run.returncode == 1 and words in run.stderr and source in run.stderr,
              f"{what}: status {run.returncode}, message {run.stderr.strip()!r}, "
              f"expected 1 and {words!r}")
        check(not os.path.exists(target) and not os.path.exists(target + ".partial"),
              f"{what}: a file was written")


def main(tool, objdump, program, product, work):
    os.makedirs(work, exist_ok=True)
    check_copy(tool, objdump, program, product, work)
    check_refusals(tool, objdump, program, work)
    for failure in failures:
        print("FAIL:", failure)
    print("every check held" if not failures else f"{len(failures)} checks failed")
    return 1 if failures else 0


if __name__ == "__main__":
    if len(sys.argv) != 6:
        sys.exit(__doc__)
    sys.exit(main(*sys.argv[1:]))
