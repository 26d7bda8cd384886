/* The driver's answer, field by field in little-endian bytes: no struct is
 * laid over the buffer, and no C runtime call is made. */
#include "contracts/driver_answer.h"

#include <stddef.h>

/* Answers one driver request inside the caller's own buffer. ezrToolsAnswer chooses by control
   code and checks lengths and pointer before a helper touches a byte; the helper then takes its
   inputs at the contract's offsets, asks the callbacks in `registers`, and stores the value back.
   The 32-bit fields pass through load32 and store32, so alignment and host byte order do not
   matter. */
static uint32_t load32(const uint8_t* bytes) {
  /* Widened before shifting: a bare uint8_t promotes to signed int, which 0x80 << 24 would
     overflow. */
  return (uint32_t)bytes[0] | ((uint32_t)bytes[1] << 8) | ((uint32_t)bytes[2] << 16) |
         ((uint32_t)bytes[3] << 24);
}

static void store32(uint8_t* bytes, uint32_t value) {
  bytes[0] = (uint8_t)value;
  bytes[1] = (uint8_t)(value >> 8);
  bytes[2] = (uint8_t)(value >> 16);
  bytes[3] = (uint8_t)(value >> 24);
}

static EzrToolsAnswer answerMsr(uint8_t* buffer, const EzrToolsRegisters* registers) {
  uint64_t value = 0;
  if (!registers->readMsr(registers->machine, load32(buffer + offsetof(MsrReadRequest, msrIndex)),
                          &value))
    value = EZR_TOOLS_UNNAMED_MSR_VALUE;
  /* 0x1122334455667788 leaves 0x55667788 in valueLow and 0x11223344 in valueHigh. */
  store32(buffer + offsetof(MsrReadRequest, valueLow), (uint32_t)value);
  store32(buffer + offsetof(MsrReadRequest, valueHigh), (uint32_t)(value >> 32));
  return EZR_TOOLS_ANSWERED;
}

static EzrToolsAnswer answerPciConfig(uint8_t* buffer, const EzrToolsRegisters* registers) {
  const uint8_t size = buffer[offsetof(PciConfigReadRequest, size)];
  uint32_t value = 0;
  /* Must precede the final store: ezrToolsPciValue would shift by 40 bits for a size of 5. */
  if (!ezrToolsPciSizeServed(size)) return EZR_TOOLS_INVALID_PARAMETER;
  if (!registers->readPciConfig(registers->machine, buffer[offsetof(PciConfigReadRequest, bus)],
                                buffer[offsetof(PciConfigReadRequest, device)],
                                buffer[offsetof(PciConfigReadRequest, function)],
                                buffer[offsetof(PciConfigReadRequest, offset)], &value))
    value = EZR_TOOLS_UNNAMED_PCI_VALUE;
  /* All four bytes are written whatever the size: an unnamed register read with size 2 stores
     0x0000FFFF. */
  store32(buffer + offsetof(PciConfigReadRequest, value), ezrToolsPciValue(value, size));
  return EZR_TOOLS_ANSWERED;
}

EzrToolsAnswer ezrToolsAnswer(uint32_t code, uint32_t inLength, uint32_t outLength, uint8_t* buffer,
                              const EzrToolsRegisters* registers) {
  switch (code) {
    case EZR_TOOLS_READ_MSR_CODE:
      /* Both lengths must be exactly 20; a longer buffer is refused too. */
      if (inLength != sizeof(MsrReadRequest) || outLength != sizeof(MsrReadRequest) || !buffer)
        return EZR_TOOLS_INVALID_PARAMETER;
      return answerMsr(buffer, registers);
    case EZR_TOOLS_READ_PCI_CONFIG_CODE:
      if (inLength != sizeof(PciConfigReadRequest) || outLength != sizeof(PciConfigReadRequest) ||
          !buffer)
        return EZR_TOOLS_INVALID_PARAMETER;
      return answerPciConfig(buffer, registers);
    default:
      return EZR_TOOLS_INVALID_REQUEST;
  }
}
