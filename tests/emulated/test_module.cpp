// A shared library for the module tests: one exported entry.
extern "C" __attribute__((visibility("default"))) int emulatedTestEntry(int x) { return x + 42; }
