/*
 * Turns a nonzero status into a console message and ends the process, so a caller can pass each
 * result straight in and carries on only after 0.
 */
#include "lcdclient/error_reporter.h"

#include "platform/platform.h"

namespace {

constexpr std::uint32_t kUserDefaultLanguage = 0x400;

}  // namespace

void reportLcdFailure(std::uint32_t code, const char* label) {
  if (code == 0) {
    return;
  }
  // Starts null so that a lookup which sets nothing reaches the fallback text.
  char* text = nullptr;
  platform::systemMessageText(code, kUserDefaultLanguage, &text);
  // The formatted output is never handed a null text.
  platform::printOut("%s: error 0x%08x occurred:\n%s\n", label != nullptr ? label : "",
                     static_cast<unsigned>(code), text != nullptr ? text : kNoSystemText);
  platform::freeSystemMessage(text);
  platform::printOut("press enter to exit\n");
  platform::readInChar();
  platform::exitProcess(1);
}
