#include "app/lcd_session.h"

#include <cstring>

#include "lcdclient/error_reporter.h"
#include "lcdclient/lcd_client.h"
#include "platform/platform.h"

namespace {

constexpr const char* kDisplayName = "EZR CPU and System Information LCD Display";
// Before every connect of a reconnection: after a refused connect, so that a
// manager that is down does not cost a whole processor, and after a failed
// update, so that a display that fails every update at once does not either.
constexpr std::uint32_t kReconnectPauseMs = 100;

}  // namespace

void LcdSession::fillConnectRecord() {
  std::memset(&connectRecord, 0, sizeof connectRecord);
  connectRecord.displayName = kDisplayName;
  connectRecord.word1 = 1;
  connectRecord.word2 = 1;
  connectRecord.word3 = 0;
  connectRecord.word4 = 0;
  connectRecord.connection = -1;
}

void LcdSession::fillOpenRecord() {
  std::memset(&openRecord, 0, sizeof openRecord);
  openRecord.connection = connectRecord.connection;
  openRecord.word1 = 0;
  openRecord.word2 = 0;
  openRecord.word3 = 0;
  openRecord.device = -1;
}

void LcdSession::start() {
  reportLcdFailure(kxLcdInit(), "kxLcdInit");
  fillConnectRecord();
  reportLcdFailure(kxLcdConnect(&connectRecord), "kxLcdConnect");
  reportLcdFailure(kxLcdEnumerate(connectRecord.connection, 0, &deviceInfo), "kxLcdEnumerate");
  fillOpenRecord();
  reportLcdFailure(kxLcdOpen(&openRecord), "kxLcdOpen");
}

void LcdSession::stop() {
  reportLcdFailure(kxLcdClose(openRecord.device), "kxLcdClose");
  reportLcdFailure(kxLcdDisconnect(connectRecord.connection), "kxLcdDisconnect");
  reportLcdFailure(kxLcdDeInit(), "kxLcdDeInit");
}

void LcdSession::sendFrame(const LcdFrame& frame) {
  std::memcpy(frameRecord.pixels, frame.data(), sizeof frameRecord.pixels);
  if (kxLcdUpdateBitmap(openRecord.device, &frameRecord, lcd_abi::kUpdateWord) != 0) {
    reconnect();
  }
}

void LcdSession::readButtons() { kxLcdReadSoftButtons(openRecord.device, &buttonWord); }

void LcdSession::reconnect() {
  // The device is deliberately not closed first: the manager dropped it.
  kxLcdDisconnect(connectRecord.connection);
  // Every attempt waits first, the first one too: a manager that keeps
  // refusing, or whose every update fails at once, would otherwise keep a
  // core busy with connects.
  do {
    platform::pause(kReconnectPauseMs);
    fillConnectRecord();
  } while (kxLcdConnect(&connectRecord) != 0);
  kxLcdEnumerate(connectRecord.connection, 0, &deviceInfo);
  fillOpenRecord();
  kxLcdOpen(&openRecord);
}
