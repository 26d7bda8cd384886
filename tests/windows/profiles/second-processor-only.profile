# Tarvo Z2 whose process may run on processor 2 only: no link reading on processor 1
process-mask 0x2
# processor 2's own brand string ("EZR Karvo ..."): the program runs on processor 2 and shows it
cpuid@2 0x80000002 0x20525A45 0x7672614B 0x3436206F 0x20325A20
# Built from the documented CPUID and register fields; every value invented.
processors 2

# vendor "AuthenticEZR", highest standard leaf 1
cpuid 0x00000000 0x00000001 0x68747541 0x525A4563 0x69746E65
# signature: base family Fh, extended family 0; ebx bits 7:0 brand id 0
cpuid 0x00000001 0x00060FB1 0x00020800 0x00000000 0x00000000
# highest extended leaf
cpuid 0x80000000 0x80000008 0x00000000 0x00000000 0x00000000
# eax: the signature again; ebx bits 11:6 = 0x0; edx bit 29 long mode set
cpuid 0x80000001 0x00060FB1 0x00000000 0x00000000 0x20000000
# brand string "EZR Tarvo 64 Z2 Dual Core Mobile 4800+"
cpuid 0x80000002 0x20525A45 0x76726154 0x3436206F 0x20325A20
cpuid 0x80000003 0x6C617544 0x726F4320 0x6F4D2065 0x656C6962
cpuid 0x80000004 0x30383420 0x00002B30 0x00000000 0x00000000
# L1 data 64 KB (ecx 31:24), L1 instruction 64 KB (edx 31:24); L2 1024 KB (ecx 31:16)
cpuid 0x80000005 0x00000000 0x00000000 0x40020140 0x40020140
cpuid 0x80000006 0x00000000 0x00000000 0x04004140 0x00000000
# power flags: bit 1, bit 2 set
cpuid 0x80000007 0x00000000 0x00000000 0x00000000 0x00000006
cpuid 0x80000008 0x00003028 0x00000000 0x00000000 0x00000000

# frequency codes: current 16, start 0, maximum 16; current voltage code 10
msr 0xC0010042 0x0000000A00100010
# revision level 6 (bits 7:4)
msr 0xC001001E 0x00000062

# northbridge of node 1: memory clock, link widths, link frequency
pci 0 24 2 0x94 0x00000003
pci 0 24 0 0x84 0x11000020
pci 0 24 0 0x88 0x00000522
