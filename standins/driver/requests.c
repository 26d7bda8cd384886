/* The two read requests: answered as the contract answers them, from the
 * register values of the Parameters subkey, and logged. */
#include "contracts/driver_answer.h"
#include "driver_internal.h"

/* Longer inputs are logged only this far. */
#define LOGGED_INPUT_BYTES 64u

/* "msr-c0010042": the index in lower-case hexadecimal. */
static int readMsr(void* machine, uint32_t index, uint64_t* value) {
  WCHAR name[32];
  TextBuffer text = {name, 0, 32};
  ULONGLONG stored = 0;
  (void)machine;
  name[0] = 0;
  textAppend(&text, L"msr-");
  textAppendHex(&text, index, 1);
  if (!storeReadNumber(name, &stored)) return 0;
  *value = stored;
  return 1;
}

/* "pci-0-24-2-94": bus, device and function in decimal, the offset in
 * lower-case hexadecimal. */
static int readPciConfig(void* machine, uint8_t bus, uint8_t device, uint8_t function,
                         uint8_t offset, uint32_t* value) {
  WCHAR name[40];
  TextBuffer text = {name, 0, 40};
  ULONGLONG stored = 0;
  (void)machine;
  name[0] = 0;
  textAppend(&text, L"pci-");
  textAppendDecimal(&text, bus);
  textAppend(&text, L"-");
  textAppendDecimal(&text, device);
  textAppend(&text, L"-");
  textAppendDecimal(&text, function);
  textAppend(&text, L"-");
  textAppendHex(&text, offset, 1);
  if (!storeReadNumber(name, &stored)) return 0;
  *value = (uint32_t)stored;
  return 1;
}

/* "ioctl code=fff02804 in=20 out=20 bytes=42 00 01 c0 ... accepted" */
static void logRequest(ULONG code, ULONG inLength, ULONG outLength, const UCHAR* input,
                       NTSTATUS status) {
  WCHAR line[64 + 3 * LOGGED_INPUT_BYTES];
  TextBuffer text = {line, 0, sizeof line / sizeof line[0]};
  ULONG i, shown = inLength < LOGGED_INPUT_BYTES ? inLength : LOGGED_INPUT_BYTES;
  line[0] = 0;
  textAppend(&text, L"ioctl code=");
  textAppendHex(&text, code, 8);
  textAppend(&text, L" in=");
  textAppendDecimal(&text, inLength);
  textAppend(&text, L" out=");
  textAppendDecimal(&text, outLength);
  textAppend(&text, L" bytes=");
  for (i = 0; input && i < shown; ++i) {
    if (i) textAppend(&text, L" ");
    textAppendHex(&text, input[i], 2);
  }
  textAppend(&text, NT_SUCCESS(status) ? L" accepted" : L" refused");
  storeAppendLog(line);
}

/* The answer, from the values of the Parameters subkey. */
static NTSTATUS serve(ULONG code, ULONG inLength, ULONG outLength, UCHAR* buffer) {
  static const EzrToolsRegisters parameters = {NULL, readMsr, readPciConfig};
  switch (ezrToolsAnswer(code, inLength, outLength, buffer, &parameters)) {
    case EZR_TOOLS_ANSWERED:
      return STATUS_SUCCESS;
    case EZR_TOOLS_INVALID_PARAMETER:
      return STATUS_INVALID_PARAMETER;
    default:
      return STATUS_INVALID_DEVICE_REQUEST;
  }
}

NTSTATUS dispatchDeviceControl(PDEVICE_OBJECT device, PIRP irp) {
  PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
  ULONG code = stack->Parameters.DeviceIoControl.IoControlCode;
  ULONG inLength = stack->Parameters.DeviceIoControl.InputBufferLength;
  ULONG outLength = stack->Parameters.DeviceIoControl.OutputBufferLength;
  UCHAR* buffer = irp->AssociatedIrp.SystemBuffer;
  /* Log what came in, before the answer overwrites the buffer. */
  UCHAR input[LOGGED_INPUT_BYTES];
  ULONG i, kept = inLength < LOGGED_INPUT_BYTES ? inLength : LOGGED_INPUT_BYTES;
  NTSTATUS status;
  (void)device;
  for (i = 0; buffer && i < kept; ++i) input[i] = buffer[i];

  status = serve(code, inLength, outLength, buffer);
  logRequest(code, inLength, outLength, buffer ? input : NULL, status);

  irp->IoStatus.Status = status;
  irp->IoStatus.Information = NT_SUCCESS(status) ? outLength : 0;
  IoCompleteRequest(irp, IO_NO_INCREMENT);
  return status;
}
