/* The driver's Parameters subkey: register values in, request log out. */
#include "driver_internal.h"

#define STORE_TAG 0x547a7265u /* "erzT" in a pool dump */
/* Each logged line is a value of its own, "log-0", "log-1", ..., and "log-lines"
 * counts them, so that an append costs the same however long the log is. Past
 * this many lines it stops growing. */
#define LOG_LIMIT_LINES 8192u

/* Built once by storeInit and read by openParameters, so storeInit must have succeeded before
   values are read or lines logged. */
static UNICODE_STRING parametersPath;
/* Held across the log's read, merge and write; without it two requests at once could each write
   back a log that lacks the other's line. */
static KMUTEX logLock;

NTSTATUS storeInit(PUNICODE_STRING registryPath) {
  static const WCHAR suffix[] = L"\\Parameters";
  /* sizeof suffix includes the NUL, which is taken off here: 24 - 2 = 22 bytes for 11 characters.
     The allocation adds one WCHAR back. */
  USHORT length = (USHORT)(registryPath->Length + sizeof suffix - sizeof(WCHAR));
  parametersPath.Buffer = ExAllocatePoolWithTag(PagedPool, length + sizeof(WCHAR), STORE_TAG);
  if (!parametersPath.Buffer) return STATUS_INSUFFICIENT_RESOURCES;
  parametersPath.Length = 0;
  parametersPath.MaximumLength = (USHORT)(length + sizeof(WCHAR));
  RtlAppendUnicodeStringToString(&parametersPath, registryPath);
  RtlAppendUnicodeToString(&parametersPath, suffix);
  KeInitializeMutex(&logLock, 0);
  return STATUS_SUCCESS;
}

void storeFree(void) {
  if (parametersPath.Buffer) ExFreePoolWithTag(parametersPath.Buffer, STORE_TAG);
  /* With the pointer cleared, a second call frees nothing. */
  parametersPath.Buffer = NULL;
}

static HANDLE openParameters(ACCESS_MASK access) {
  OBJECT_ATTRIBUTES attributes;
  HANDLE key = NULL;
  InitializeObjectAttributes(&attributes, &parametersPath, OBJ_CASE_INSENSITIVE | OBJ_KERNEL_HANDLE,
                             NULL, NULL);
  /* ZwCreateKey opens the subkey or creates it when absent. The caller owns the handle and must
     ZwClose it. */
  if (!NT_SUCCESS(ZwCreateKey(&key, access, &attributes, 0, NULL, REG_OPTION_NON_VOLATILE, NULL)))
    return NULL;
  return key;
}

/* The value's partial information in pool memory, or NULL. */
static PKEY_VALUE_PARTIAL_INFORMATION queryValue(HANDLE key, const WCHAR* name) {
  UNICODE_STRING valueName;
  ULONG size = 0;
  PKEY_VALUE_PARTIAL_INFORMATION info;
  NTSTATUS status;
  RtlInitUnicodeString(&valueName, name);
  /* The first query passes no buffer and only learns the size; a missing value gives another
     status and ends here. */
  status = ZwQueryValueKey(key, &valueName, KeyValuePartialInformation, NULL, 0, &size);
  if (status != STATUS_BUFFER_TOO_SMALL && status != STATUS_BUFFER_OVERFLOW) return NULL;
  info = ExAllocatePoolWithTag(PagedPool, size, STORE_TAG);
  if (!info) return NULL;
  /* The value can change between the two queries, so this one may still fail. On success the
     caller frees the block with STORE_TAG. */
  if (!NT_SUCCESS(
          ZwQueryValueKey(key, &valueName, KeyValuePartialInformation, info, size, &size))) {
    ExFreePoolWithTag(info, STORE_TAG);
    return NULL;
  }
  return info;
}

static BOOLEAN readNumber(HANDLE key, const WCHAR* name, ULONGLONG* value) {
  PKEY_VALUE_PARTIAL_INFORMATION info = queryValue(key, name);
  BOOLEAN found = FALSE;
  if (info && (info->Type == REG_DWORD || info->Type == REG_QWORD || info->Type == REG_BINARY) &&
      info->DataLength >= 1 && info->DataLength <= 8) {
    ULONG i;
    *value = 0;
    for (i = 0; i < info->DataLength; ++i) *value |= (ULONGLONG)info->Data[i] << (8 * i);
    found = TRUE;
  }
  if (info) ExFreePoolWithTag(info, STORE_TAG);
  return found;
}

BOOLEAN storeReadNumber(const WCHAR* name, ULONGLONG* value) {
  HANDLE key = openParameters(KEY_READ);
  BOOLEAN found;
  if (!key) return FALSE;
  found = readNumber(key, name, value);
  ZwClose(key);
  return found;
}

void storeAppendLog(const WCHAR* line) {
  WCHAR name[24];
  TextBuffer text = {name, 0, 24};
  UNICODE_STRING valueName;
  HANDLE key;
  ULONGLONG off = 0, lines = 0;
  ULONG lineChars = 0, count;

  while (line[lineChars]) ++lineChars;
  KeWaitForSingleObject(&logLock, Executive, KernelMode, FALSE, NULL);
  key = openParameters(KEY_READ | KEY_WRITE);
  if (!key) goto unlock;
  /* "log-off" other than 0 keeps the log as it is, for runs that time the driver's
   * clients rather than test them. */
  if (readNumber(key, L"log-off", &off) && off != 0) goto close;
  if (!readNumber(key, L"log-lines", &lines)) lines = 0;
  if (lines >= LOG_LIMIT_LINES) goto close;
  name[0] = 0;
  textAppend(&text, L"log-");
  textAppendDecimal(&text, (ULONG)lines);
  RtlInitUnicodeString(&valueName, name);
  if (!NT_SUCCESS(
          ZwSetValueKey(key, &valueName, 0, REG_SZ, (PVOID)line, (lineChars + 1) * sizeof(WCHAR))))
    goto close;
  count = (ULONG)lines + 1;
  RtlInitUnicodeString(&valueName, L"log-lines");
  ZwSetValueKey(key, &valueName, 0, REG_DWORD, &count, sizeof count);
close:
  ZwClose(key);
unlock:
  KeReleaseMutex(&logLock, FALSE);
}
