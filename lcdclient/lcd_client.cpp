/*
 * Guards the calls to the LCD manager with one shared flag and forwards them through its operation
 * table. kxLcdInit loads the server, which fills the table, and then sets the flag; the other
 * calls test the flag before touching the table, and kxLcdDeInit ends the cycle by clearing both.
 */
#include "lcdclient/lcd_client.h"

#include "lcdclient/client_state.h"
#include "lcdclient/server_loader.h"

std::uint32_t kxLcdInit() {
  if (lcdClientState.initialised == 1) {
    return kLcdAlreadyInitialised;
  }
  // A failed load leaves the flag at 0, so a later call can try again.
  if (!loadServer()) {
    return kLcdServerUnavailable;
  }
  // Initialised from here on, whatever the manager answers: kxLcdDeInit
  // must still call slot 1 and free the module.
  lcdClientState.initialised = 1;
  return lcdClientState.operations->init();
}

std::uint32_t kxLcdDeInit() {
  if (lcdClientState.initialised == 0) {
    return 0;
  }
  // Must run before the unload, because unloadServer frees the module the table came from and
  // clears the table pointer. The result is kept so it can be returned after that.
  std::uint32_t result = lcdClientState.operations->deInit();
  unloadServer();
  lcdClientState.initialised = 0;
  return result;
}

std::uint32_t kxLcdConnect(lcd_abi::LcdConnectRecord* record) {
  // This test also protects the table pointer, which is null before a successful load and again
  // after kxLcdDeInit.
  if (lcdClientState.initialised == 0) {
    return kLcdNotInitialised;
  }
  return lcdClientState.operations->connect(record);
}

std::uint32_t kxLcdDisconnect(std::int32_t connection) {
  if (lcdClientState.initialised == 0) {
    return kLcdNotInitialised;
  }
  return lcdClientState.operations->disconnect(connection);
}

std::uint32_t kxLcdEnumerate(std::int32_t connection, std::int32_t device,
                             lcd_abi::LcdDeviceInfo* info) {
  if (lcdClientState.initialised == 0) {
    return kLcdNotInitialised;
  }
  return lcdClientState.operations->enumerate(connection, device, info);
}

std::uint32_t kxLcdOpen(lcd_abi::LcdOpenRecord* record) {
  if (lcdClientState.initialised == 0) {
    return kLcdNotInitialised;
  }
  return lcdClientState.operations->open(record);
}

std::uint32_t kxLcdClose(std::int32_t device) {
  if (lcdClientState.initialised == 0) {
    return kLcdNotInitialised;
  }
  return lcdClientState.operations->close(device);
}

std::uint32_t kxLcdReadSoftButtons(std::int32_t device, std::uint32_t* buttonWord) {
  if (lcdClientState.initialised == 0) {
    return kLcdNotInitialised;
  }
  return lcdClientState.operations->readSoftButtons(device, buttonWord);
}

std::uint32_t kxLcdUpdateBitmap(std::int32_t device, lcd_abi::LcdFrameRecord* frame,
                                std::uint32_t updateWord) {
  if (lcdClientState.initialised == 0) {
    return kLcdNotInitialised;
  }
  return lcdClientState.operations->updateBitmap(device, frame, updateWord);
}
