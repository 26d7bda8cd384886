#!/usr/bin/env python3
# Usage: rewrite_cpuid.py OBJDUMP IN.exe OUT.exe  -- copies IN with every CPUID (0F A2) made INT 0x77 (CD 77)
"""A copy of a Windows program whose CPUID instructions fault on Linux.

INT 0x77 has CPUID's length and, through a gate user code may not use, raises
the same general-protection fault (SIGSEGV, SI_KERNEL, the instruction pointer
at the instruction) as a CPUID the kernel traps, so the CPUID trap answers it
on any x86-64 kernel. The sites come from OBJDUMP's disassembly, never from a
search for the two bytes: they also occur inside other instructions. Each
address is mapped to its file offset through the image's own section table.
Exits 0 with the copy written, 1 with a reason and nothing written, 2 on bad
usage.
"""
import os
import re
import struct
import subprocess
import sys

CPUID = b"\x0f\xa2"
INT_77 = b"\xcd\x77"

# "   140026753:\t0f a2                \tcpuid" (objdump -d -w)
SITE = re.compile(r"^\s*([0-9a-f]+):\t([0-9a-f ]+)\t\s*cpuid\s*$")


class Refusal(Exception):
    pass


class Section:
    def __init__(self, name, address, file_offset, file_size):
        self.name = name
        self.address = address  # virtual address of its first byte
        self.file_offset = file_offset
        self.file_size = file_size  # bytes present in the file

    def offset_of(self, address, length):
        """The file offset of `length` bytes at `address`, or None if they are not all here."""
        start = address - self.address
        if start < 0 or start + length > self.file_size:
            return None
        return self.file_offset + start


def sections_of(image):
    """The sections of a PE image, with the image base applied to their addresses."""
    def field(fmt, at):
        if at < 0 or at + struct.calcsize(fmt) > len(image):
            raise Refusal("not a PE image (truncated headers)")
        return struct.unpack_from(fmt, image, at)[0]

    if image[:2] != b"MZ":
        raise Refusal("not a PE image (no MZ header)")
    pe = field("<I", 0x3C)
    if image[pe:pe + 4] != b"PE\0\0":
        raise Refusal("not a PE image (no PE signature)")
    count = field("<H", pe + 6)
    optional_size = field("<H", pe + 20)
    optional = pe + 24
    magic = field("<H", optional)
    if magic == 0x10B:
        base = field("<I", optional + 28)
    elif magic == 0x20B:
        base = field("<Q", optional + 24)
    else:
        raise Refusal(f"not a PE image (optional header magic 0x{magic:x})")
    sections = []
    table = optional + optional_size
    for i in range(count):
        at = table + 40 * i
        name = image[at:at + 8].rstrip(b"\0").decode("ascii", "replace")
        virtual_size = field("<I", at + 8)
        rva = field("<I", at + 12)
        raw_size = field("<I", at + 16)
        raw_offset = field("<I", at + 20)
        # Past its virtual size a section's file data is padding, not code.
        present = min(raw_size, virtual_size) if virtual_size else raw_size
        sections.append(Section(name, base + rva, raw_offset, present))
    return sections


def cpuid_addresses(objdump, path):
    """The address of every CPUID instruction in the disassembly of `path`."""
    try:
        run = subprocess.run([objdump, "-d", "-w", path], capture_output=True, text=True)
    except OSError as error:
        raise Refusal(f"the disassembler {objdump} could not be started: {error.strerror}")
    if run.returncode != 0:
        raise Refusal(f"the disassembler {objdump} failed: {run.stderr.strip()}")
    return [int(m.group(1), 16) for m in map(SITE.match, run.stdout.splitlines()) if m]


def rewrite(objdump, source, target):
    """Writes the copy and returns its sites as (address, file offset, section name)."""
    with open(source, "rb") as f:
        image = bytearray(f.read())
    sections = sections_of(image)
    addresses = cpuid_addresses(objdump, source)
    if not addresses:
        raise Refusal("the disassembly lists no CPUID instruction")
    sites = []
    for address in addresses:
        found = [(s, s.offset_of(address, 2)) for s in sections]
        found = [(s, o) for s, o in found if o is not None]
        if not found:
            raise Refusal(f"CPUID at 0x{address:x} lies outside every section in the file")
        section, offset = found[0]
        if image[offset:offset + 2] != CPUID:
            raise Refusal(f"CPUID at 0x{address:x} (file offset 0x{offset:x}, {section.name}): "
                          f"the bytes there are {image[offset:offset + 2].hex(' ')}, not 0f a2")
        sites.append((address, offset, section.name))
    for _, offset, _ in sites:
        image[offset:offset + 2] = INT_77
    partial = target + ".partial"
    with open(partial, "wb") as f:
        f.write(image)
    os.chmod(partial, os.stat(source).st_mode & 0o777)
    os.replace(partial, target)
    return sites


def main(argv):
    if len(argv) != 4:
        sys.stderr.write("usage: rewrite_cpuid.py OBJDUMP IN.exe OUT.exe\n")
        return 2
    objdump, source, target = argv[1:]
    try:
        sites = rewrite(objdump, source, target)
    except (Refusal, OSError) as error:
        reason = error.strerror if isinstance(error, OSError) else str(error)
        sys.stderr.write(f"rewrite_cpuid: {source}: {reason}; nothing written\n")
        return 1
    for address, offset, section in sites:
        print(f"cpuid at 0x{address:x}: file offset 0x{offset:x} ({section})")
    print(f"{len(sites)} CPUID sites rewritten to int 0x77 in {target}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
