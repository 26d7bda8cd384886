processors 1
cpuid@2 0 1 2 3 4
