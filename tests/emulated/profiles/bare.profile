#
#   A machine without CPUID and without the driver
no-cpuid
driver absent
