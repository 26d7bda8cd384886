processors 2
cpuid 0 1 2 3 4
cpuid 0 1 2 3 4
