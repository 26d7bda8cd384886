// System message texts, worded as Windows words them (en-US).
#include <cstdlib>
#include <cstring>

#include "platform/emulated/internal.h"

namespace {

// Looks up a system message by code and language and hands the caller a heap copy of its text, as
// FormatMessageA does with a buffer it allocates. Each lookup scans the fixed table and is then
// logged, whether or not it found a text. The caller owns a returned copy and gives it back
// through freeSystemMessage. The machine counts copies handed out and copies freed, so a test can
// compare the two.
struct MessageText {
  std::uint32_t code;
  const char* text;
};

// The scan stops at the first entry with the code, so codes must stay unique. A text containing
// '%' counts as one with an insert and is not handed out, as with 193.
constexpr MessageText kTexts[] = {
    {0, "The operation completed successfully.\r\n"},
    {1, "Incorrect function.\r\n"},
    {2, "The system cannot find the file specified.\r\n"},
    {3, "The system cannot find the path specified.\r\n"},
    {5, "Access is denied.\r\n"},
    {6, "The handle is invalid.\r\n"},
    {8, "Not enough memory resources are available to process this command.\r\n"},
    {21, "The device is not ready.\r\n"},
    {31, "A device attached to the system is not functioning.\r\n"},
    {50, "The request is not supported.\r\n"},
    {87, "The parameter is incorrect.\r\n"},
    {122, "The data area passed to a system call is too small.\r\n"},
    {126, "The specified module could not be found.\r\n"},
    {127, "The specified procedure could not be found.\r\n"},
    {193, "%1 is not a valid Win32 application.\r\n"},
    {234, "More data is available.\r\n"},
    {258, "The wait operation timed out.\r\n"},
    {259, "No more data is available.\r\n"},
    {1062, "The service has not been started.\r\n"},
    {1167, "The device is not connected.\r\n"},
    {1168, "Element not found.\r\n"},
    {1247,
     "An attempt was made to perform an initialization operation when initialization has "
     "already been completed.\r\n"},
    {1460, "This operation returned because the timeout period expired.\r\n"},
    {1722, "The RPC server is unavailable.\r\n"},
    {1784, "The supplied user buffer is not valid for the requested operation.\r\n"},
};

// Language identifiers that have these texts: neutral, user default, system
// default, en-US.
bool knownLanguage(std::uint32_t languageId) {
  return languageId == 0 || languageId == 0x400 || languageId == 0x800 || languageId == 0x409;
}

}  // namespace

namespace platform {

namespace {

std::uint32_t findText(std::uint32_t code, std::uint32_t languageId, char** text) {
  if (text == nullptr) return 0;
  *text = nullptr;
  if (!knownLanguage(languageId)) return 0;
  for (const MessageText& entry : kTexts) {
    if (entry.code != code) continue;
    // The flags are fixed, without "ignore inserts", and no arguments are
    // given: a text with an insert cannot be formatted (87 on Windows).
    if (std::strchr(entry.text, '%') != nullptr) return 0;
    const std::size_t length = std::strlen(entry.text);
    // The copy comes from malloc because freeSystemMessage releases it with std::free; both must
    // change together. For code 5 the length is 19, counting the final "\r\n", and 20 bytes are
    // allocated to hold the NUL too.
    char* copy = static_cast<char*>(std::malloc(length + 1));
    if (copy == nullptr) return 0;
    std::memcpy(copy, entry.text, length + 1);
    ++emulated::machine().impl().textsAllocated;
    *text = copy;
    return static_cast<std::uint32_t>(length);
  }
  return 0;
}

}  // namespace

// The lookup finishes before logMutex is taken, so the lock covers only the append to the log. A
// length of 0 stands for every failure, including a null `text`, and is logged as not found.
std::uint32_t systemMessageText(std::uint32_t code, std::uint32_t languageId, char** text) {
  const std::uint32_t length = findText(code, languageId, text);
  emulated::Machine& m = emulated::machine();
  std::lock_guard lock(m.impl().logMutex);
  emulated::detail::appendRecord(m.messageTextCalls,
                                 emulated::MessageTextCall{code, languageId, length != 0});
  return length;
}

void freeSystemMessage(char* text) {
  // A null pointer returns before the counter moves, so the freed count covers only real texts.
  if (text == nullptr) return;
  ++emulated::machine().impl().textsFreed;
  std::free(text);
}

}  // namespace platform
