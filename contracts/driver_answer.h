/* How the EZRTools driver answers a request: the one answer that both the test
 * driver for Wine and the emulated machine give, from the registers of the
 * machine they play. Plain C, with no C runtime, for the test driver. */
#pragma once

#include <stdint.h>

#include "contracts/driver_requests.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The registers of the machine being played. Each lookup returns 1 and the
 * value of a register the machine names, 0 for one it does not name. */
typedef struct EzrToolsRegisters {
  void* machine;
  int (*readMsr)(void* machine, uint32_t index, uint64_t* value);
  int (*readPciConfig)(void* machine, uint8_t bus, uint8_t device, uint8_t function, uint8_t offset,
                       uint32_t* value);
} EzrToolsRegisters;

/* What a register the machine does not name reads as. A model-specific
 * register reads as 0. Configuration space reads as all ones, as a bus read
 * that no function claims does. All ones can still decode to an ordinary
 * value (the link's frequency field gives "100 MHz"), so a case that must
 * catch a read of the wrong device or offset gives the right register a
 * value that differs from all ones in the field read. */
#define EZR_TOOLS_UNNAMED_MSR_VALUE 0u
#define EZR_TOOLS_UNNAMED_PCI_VALUE 0xFFFFFFFFu

typedef enum EzrToolsAnswer {
  EZR_TOOLS_ANSWERED = 0,      /* the buffer holds the answer; its whole length goes back */
  EZR_TOOLS_INVALID_PARAMETER, /* a length or read size the contract does not have */
  EZR_TOOLS_INVALID_REQUEST    /* a control code the driver does not serve */
} EzrToolsAnswer;

/* Answers one request in its buffer (buffered transfer: `buffer` holds
 * `inLength` bytes of input and receives the answer; it is at least as long
 * as the larger length). Only the answer's fields change, and only when the
 * request is answered. */
EzrToolsAnswer ezrToolsAnswer(uint32_t code, uint32_t inLength, uint32_t outLength, uint8_t* buffer,
                              const EzrToolsRegisters* registers);

#ifdef __cplusplus
}
#endif
