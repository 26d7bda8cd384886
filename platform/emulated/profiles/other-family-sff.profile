# Family 6 small form factor: refused; 2500 MHz at 1.55 V
# Built from the documented CPUID and register fields; every value invented.

# vendor "AuthenticEZR", highest standard leaf 1
cpuid 0x00000000 0x00000001 0x68747541 0x525A4563 0x69746E65
# signature: base family 6h, extended family 0; ebx bits 7:0 brand id 1
cpuid 0x00000001 0x00000681 0x00010801 0x00000000 0x00000000
# highest extended leaf
cpuid 0x80000000 0x80000008 0x00000000 0x00000000 0x00000000
# eax: the signature again; ebx bits 11:6 = 0x0; edx bit 29 long mode clear
cpuid 0x80000001 0x00000681 0x00000000 0x00000000 0x00000000
# brand string "EZR Sixer Compact 1600"
cpuid 0x80000002 0x20525A45 0x65786953 0x6F432072 0x6361706D
cpuid 0x80000003 0x36312074 0x00003030 0x00000000 0x00000000
cpuid 0x80000004 0x00000000 0x00000000 0x00000000 0x00000000
# L1 data 32 KB (ecx 31:24), L1 instruction 32 KB (edx 31:24); L2 256 KB (ecx 31:16)
cpuid 0x80000005 0x00000000 0x00000000 0x20020140 0x20020140
cpuid 0x80000006 0x00000000 0x00000000 0x01004140 0x00000000
# power flags: bit 1 set
cpuid 0x80000007 0x00000000 0x00000000 0x00000000 0x00000002
cpuid 0x80000008 0x00003028 0x00000000 0x00000000 0x00000000

# frequency codes: current 3, start 3, maximum 3; current voltage code 12
msr 0xC0010042 0x0000000C00030303
# revision level 0 (bits 7:4)
msr 0xC001001E 0x00000002

# northbridge of node 1: memory clock, link widths, link frequency
pci 0 24 2 0x94 0x00000000
pci 0 24 0 0x84 0x11000020
pci 0 24 0 0x88 0x00000522
