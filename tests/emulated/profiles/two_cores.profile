# Test machine: two cores, the second restricted away, an unopenable driver
processors 2
process-mask 0x1
system-mask 0x3
cpuid 0 1 0x656D6F53 0x55504372 0x6568744F   # leaf 0: "SomeOtherCPU"
cpuid 1 0x00020F32 0 0 0
cpuid@2 1 0x00020F33 0 0 0
cpuid-fault 0x80000005
msr 0xC0010042 0x0000001200140E0A
pci 0 24 2 0x94 0x87654321
driver unopenable
