/* The driver's Parameters subkey: register values in, request log out. */
#include "driver_internal.h"

#define STORE_TAG 0x547a7265u /* "erzT" in a pool dump */
/* The log is rewritten whole at every request; past this size it stops
 * growing so that a long run cannot slow the driver to a crawl. */
#define LOG_LIMIT_BYTES (512 * 1024)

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

BOOLEAN storeReadNumber(const WCHAR* name, ULONGLONG* value) {
  HANDLE key = openParameters(KEY_READ);
  PKEY_VALUE_PARTIAL_INFORMATION info;
  BOOLEAN found = FALSE;
  if (!key) return FALSE;
  info = queryValue(key, name);
  if (info && (info->Type == REG_DWORD || info->Type == REG_QWORD || info->Type == REG_BINARY) &&
      info->DataLength >= 1 && info->DataLength <= 8) {
    ULONG i;
    *value = 0;
    /* The lowest byte comes first: data 34 12 gives 0x34 | 0x12 << 8 = 0x1234. Bytes beyond
       DataLength stay zero. */
    for (i = 0; i < info->DataLength; ++i) *value |= (ULONGLONG)info->Data[i] << (8 * i);
    found = TRUE;
  }
  if (info) ExFreePoolWithTag(info, STORE_TAG);
  ZwClose(key);
  return found;
}

void storeAppendLog(const WCHAR* line) {
  static const WCHAR logName[] = L"log";
  UNICODE_STRING valueName;
  HANDLE key;
  PKEY_VALUE_PARTIAL_INFORMATION old;
  ULONG oldChars = 0, lineChars = 0, newChars;
  WCHAR* merged;

  while (line[lineChars]) ++lineChars;
  KeWaitForSingleObject(&logLock, Executive, KernelMode, FALSE, NULL);
  key = openParameters(KEY_READ | KEY_WRITE);
  /* old is not set yet, so this jump must skip the label that frees it. */
  if (!key) goto unlock;
  old = queryValue(key, logName);
  if (old && old->Type == REG_MULTI_SZ) {
    /* Keep the old lines and their NULs, without the list's final NUL. */
    oldChars = old->DataLength / sizeof(WCHAR);
    while (oldChars > 0 && ((WCHAR*)old->Data)[oldChars - 1] == 0) --oldChars;
    /* Counts the last line's own NUL again: "ab" with two NULs is 4 characters, trimmed to 2, then
       3 are kept. */
    if (oldChars > 0) ++oldChars;
  }
  /* The two extra characters are the new line's NUL and the list's final NUL. */
  newChars = oldChars + lineChars + 2;
  if (newChars * sizeof(WCHAR) > LOG_LIMIT_BYTES) goto close;
  merged = ExAllocatePoolWithTag(PagedPool, newChars * sizeof(WCHAR), STORE_TAG);
  if (!merged) goto close;
  if (oldChars) RtlCopyMemory(merged, old->Data, oldChars * sizeof(WCHAR));
  RtlCopyMemory(merged + oldChars, line, lineChars * sizeof(WCHAR));
  merged[oldChars + lineChars] = 0;
  merged[oldChars + lineChars + 1] = 0;
  RtlInitUnicodeString(&valueName, logName);
  ZwSetValueKey(key, &valueName, 0, REG_MULTI_SZ, merged, newChars * sizeof(WCHAR));
  ExFreePoolWithTag(merged, STORE_TAG);
close:
  if (old) ExFreePoolWithTag(old, STORE_TAG);
  ZwClose(key);
unlock:
  KeReleaseMutex(&logLock, FALSE);
}
