# Register values of the test driver for the driver client's tests. Every
# byte of each value differs, so a swapped half or a shifted offset shows.
# A CPUID line like the machine profiles' own: the driver skips it.
cpuid 0x00000000 0x00000001 0x68747541 0x525A4563 0x69746E65

# current/start/maximum frequency codes and voltage code
msr 0xC0010042 0x8765432112345678
# revision
msr 0xC001001E 0x00000062
# memory clock register of node 1
pci 0 24 2 0x94 0xA1B2C3D4
# link frequency register, decimal on purpose
pci 0 24 0 0x88 1570
