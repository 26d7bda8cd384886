// The applet's connection to the LCD manager: the records exchanged with it,
// the opening and closing sequences, frame updates, soft-button reads and the
// reconnection after a failed update.
#pragma once

#include <cstdint>

#include "contracts/lcd_abi.h"
#include "lcd/lcd_frame.h"

// The frame goes to the manager byte for byte as the record's pixel field.
static_assert(sizeof(lcd_abi::LcdFrameRecord::pixels) == sizeof(LcdFrame));

class LcdSession {
 public:
  // The four opening calls; a failure ends the process through the reporter.
  void start();
  // The three closing calls; likewise.
  void stop();
  // Shows the frame; after a failed update, reconnects. Reports nothing.
  void sendFrame(const LcdFrame& frame);
  // Fills buttonWord; the call's result is not looked at.
  void readButtons();
  void reconnect();

  lcd_abi::LcdConnectRecord connectRecord{};
  lcd_abi::LcdOpenRecord openRecord{};
  lcd_abi::LcdDeviceInfo deviceInfo{};
  lcd_abi::LcdFrameRecord frameRecord{};
  std::uint32_t buttonWord = 0;

 private:
  void fillConnectRecord();
  void fillOpenRecord();
};
