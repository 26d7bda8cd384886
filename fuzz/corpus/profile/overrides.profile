# two processors, the second answering leaf 1 differently
processors 2
process-mask 0x1
system-mask 0x3
cpuid 1 0x00060FB1 0 0 0
cpuid@2 1 0x00060FB2 0 0 0 # override
cpuid-fault 0x80000007
driver unopenable
