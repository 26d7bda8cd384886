/* Wide-text building for value names and log lines; the driver links no C
 * runtime. Text that does not fit is cut, never overrun. */
#include "driver_internal.h"

static void appendChar(TextBuffer* buffer, WCHAR c) {
  if (buffer->used + 1 >= buffer->capacity) return;
  buffer->text[buffer->used++] = c;
  buffer->text[buffer->used] = 0;
}

void textAppend(TextBuffer* buffer, const WCHAR* text) {
  while (*text) appendChar(buffer, *text++);
}

void textAppendHex(TextBuffer* buffer, ULONG value, ULONG minDigits) {
  static const WCHAR digits[] = L"0123456789abcdef";
  WCHAR reversed[8];
  ULONG count = 0;
  do {
    reversed[count++] = digits[value & 0xF];
    value >>= 4;
  } while (value != 0 && count < 8);
  while (count < minDigits && count < 8) reversed[count++] = L'0';
  while (count > 0) appendChar(buffer, reversed[--count]);
}

void textAppendDecimal(TextBuffer* buffer, ULONG value) {
  WCHAR reversed[10];
  ULONG count = 0;
  do {
    reversed[count++] = (WCHAR)(L'0' + value % 10);
    value /= 10;
  } while (value != 0 && count < 10);
  while (count > 0) appendChar(buffer, reversed[--count]);
}
