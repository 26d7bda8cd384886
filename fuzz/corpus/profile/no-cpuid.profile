# A processor without the CPUID instruction: every query answers zeros
no-cpuid
