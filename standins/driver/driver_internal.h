/* A stand-in for the EZRTools kernel driver, for Wine prefixes only.
 * It serves the two read requests from register values kept in its service
 * key's Parameters subkey and logs every request there, so tests can see
 * the exact bytes a client sent. */
#pragma once

#include <ddk/wdm.h>

/* Parameters of the service key, opened for each use (values may change
 * while the driver runs: tests flip flags between runs). */
NTSTATUS storeInit(PUNICODE_STRING registryPath);
void storeFree(void);

/* Reads a value of 1 to 8 little-endian bytes (REG_DWORD, REG_QWORD or
 * REG_BINARY). FALSE when it is missing or of another shape. */
BOOLEAN storeReadNumber(const WCHAR* name, ULONGLONG* value);

/* Appends one line to the log: the value "log-N" (REG_SZ), N the count "log-lines"
 * held before. Nothing while "log-off" is set. */
void storeAppendLog(const WCHAR* line);

/* Text helpers for value names and log lines, without any C runtime. */
typedef struct {
  WCHAR* text;
  ULONG used;
  ULONG capacity; /* in characters, the final NUL included */
} TextBuffer;

void textAppend(TextBuffer* buffer, const WCHAR* text);
void textAppendHex(TextBuffer* buffer, ULONG value, ULONG minDigits);
void textAppendDecimal(TextBuffer* buffer, ULONG value);

/* IRP_MJ_DEVICE_CONTROL. */
NTSTATUS dispatchDeviceControl(PDEVICE_OBJECT device, PIRP irp);
