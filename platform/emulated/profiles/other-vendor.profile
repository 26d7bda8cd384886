# Another vendor's family 0Fh processor: refused at the vendor test
# Built from the documented CPUID and register fields; every value invented.

# vendor "SomeOtherCPU", highest standard leaf 1
cpuid 0x00000000 0x00000001 0x656D6F53 0x55504372 0x6568744F
# signature: base family Fh, extended family 0; ebx bits 7:0 brand id 0
cpuid 0x00000001 0x00060F82 0x00010800 0x00000000 0x00000000
# highest extended leaf
cpuid 0x80000000 0x80000008 0x00000000 0x00000000 0x00000000
# eax: the signature again; ebx bits 11:6 = 0x0; edx bit 29 long mode set
cpuid 0x80000001 0x00060F82 0x00000000 0x00000000 0x20000000
# brand string "Some Other 64 Mobile 3400+"
cpuid 0x80000002 0x656D6F53 0x68744F20 0x36207265 0x6F4D2034
cpuid 0x80000003 0x656C6962 0x30343320 0x00002B30 0x00000000
cpuid 0x80000004 0x00000000 0x00000000 0x00000000 0x00000000
# L1 data 64 KB (ecx 31:24), L1 instruction 64 KB (edx 31:24); L2 512 KB (ecx 31:16)
cpuid 0x80000005 0x00000000 0x00000000 0x40020140 0x40020140
cpuid 0x80000006 0x00000000 0x00000000 0x02004140 0x00000000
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
