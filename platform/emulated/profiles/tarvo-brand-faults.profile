# Tarvo mobile, revision level 6, long mode, whose brand string leaves fault: no brand shown
# Built from the documented CPUID and register fields; every value invented.
# The middle brand leaf faults: the fault guard catches it and the whole brand read fails.
cpuid-fault 0x80000003

# vendor "AuthenticEZR", highest standard leaf 1
cpuid 0x00000000 0x00000001 0x68747541 0x525A4563 0x69746E65
# signature: base family Fh, extended family 0; ebx bits 7:0 brand id 0
cpuid 0x00000001 0x00060F82 0x00010800 0x00000000 0x00000000
# highest extended leaf
cpuid 0x80000000 0x80000008 0x00000000 0x00000000 0x00000000
# eax: the signature again; ebx bits 11:6 = 0x0; edx bit 29 long mode set
cpuid 0x80000001 0x00060F82 0x00000000 0x00000000 0x20000000
# brand string "EZR Tarvo 64 Mobile 3400+"
cpuid 0x80000002 0x20525A45 0x76726154 0x3436206F 0x626F4D20
cpuid 0x80000003 0x20656C69 0x30303433 0x0000002B 0x00000000
cpuid 0x80000004 0x00000000 0x00000000 0x00000000 0x00000000
# L1 data 64 KB (ecx 31:24), L1 instruction 64 KB (edx 31:24); L2 1024 KB (ecx 31:16)
cpuid 0x80000005 0x00000000 0x00000000 0x40020140 0x40020140
cpuid 0x80000006 0x00000000 0x00000000 0x04004140 0x00000000
# power flags: bit 1, bit 2 set
cpuid 0x80000007 0x00000000 0x00000000 0x00000000 0x00000006
cpuid 0x80000008 0x00003028 0x00000000 0x00000000 0x00000000

# frequency codes: current 14, start 0, maximum 14; current voltage code 8
msr 0xC0010042 0x00000008000E000E
# revision level 6 (bits 7:4)
msr 0xC001001E 0x00000062

# northbridge of node 1: memory clock, link widths, link frequency
pci 0 24 2 0x94 0x00000002
pci 0 24 0 0x84 0x11000020
pci 0 24 0 0x88 0x00000522
