// A module for the module cases: one exported entry.
#if defined(_WIN32)
#define EZR_CONTRACT_EXPORT __declspec(dllexport)
#else
#define EZR_CONTRACT_EXPORT __attribute__((visibility("default")))
#endif

extern "C" EZR_CONTRACT_EXPORT unsigned EzrContractEntry() { return 0x5EED; }
