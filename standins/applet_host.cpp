#include "standins/applet_host.h"

#include <cstring>

#include "app/applet.h"
#include "contracts/lcd_abi.h"
#include "cpu/processor_info.h"
#include "lcd/drawing.h"
#include "lcdclient/client_state.h"
#include "lcdclient/server_loader.h"

namespace applet_host {

namespace {

// The run's LCD manager, whose table the client is handed wrapped, so that
// every call is first a stop point of the run. One run at a time.
std::function<bool()> stopCondition;
lcd_abi::GetInterfaceFn moduleGetInterface = nullptr;
const lcd_abi::LcdOperationTable* moduleTable = nullptr;
lcd_abi::LcdOperationTable wrappedTable{};

void beforeManagerCall() {
  emulated::Machine& m = emulated::machine();
  if (stopCondition && stopCondition()) m.requestStop();
  m.stopPoint();
}

std::uint32_t EZR_LCDAPI init() {
  beforeManagerCall();
  return moduleTable->init();
}
std::uint32_t EZR_LCDAPI deInit() {
  beforeManagerCall();
  return moduleTable->deInit();
}
std::uint32_t EZR_LCDAPI slot2() {
  beforeManagerCall();
  return moduleTable->slot2();
}
std::uint32_t EZR_LCDAPI connect(lcd_abi::LcdConnectRecord* record) {
  beforeManagerCall();
  return moduleTable->connect(record);
}
std::uint32_t EZR_LCDAPI disconnect(std::int32_t connection) {
  beforeManagerCall();
  return moduleTable->disconnect(connection);
}
std::uint32_t EZR_LCDAPI enumerate(std::int32_t connection, std::int32_t device,
                                   lcd_abi::LcdDeviceInfo* info) {
  beforeManagerCall();
  return moduleTable->enumerate(connection, device, info);
}
std::uint32_t EZR_LCDAPI open(lcd_abi::LcdOpenRecord* record) {
  beforeManagerCall();
  return moduleTable->open(record);
}
std::uint32_t EZR_LCDAPI close(std::int32_t device) {
  beforeManagerCall();
  return moduleTable->close(device);
}
std::uint32_t EZR_LCDAPI readSoftButtons(std::int32_t device, std::uint32_t* word) {
  beforeManagerCall();
  return moduleTable->readSoftButtons(device, word);
}
std::uint32_t EZR_LCDAPI updateBitmap(std::int32_t device, lcd_abi::LcdFrameRecord* frame,
                                      std::uint32_t updateWord) {
  beforeManagerCall();
  return moduleTable->updateBitmap(device, frame, updateWord);
}

template <typename Fn>
Fn wrapped(Fn moduleSlot, Fn wrapper) {
  return moduleSlot != nullptr ? wrapper : nullptr;  // an empty slot stays empty
}

const lcd_abi::LcdOperationTable* EZR_LCDAPI getInterface(std::uint32_t version) {
  const lcd_abi::LcdOperationTable* table = moduleGetInterface(version);
  if (table == nullptr) return nullptr;
  moduleTable = table;
  wrappedTable = {
      wrapped(table->init, init),
      wrapped(table->deInit, deInit),
      wrapped(table->slot2, slot2),
      wrapped(table->connect, connect),
      wrapped(table->disconnect, disconnect),
      wrapped(table->enumerate, enumerate),
      wrapped(table->open, open),
      wrapped(table->close, close),
      wrapped(table->readSoftButtons, readSoftButtons),
      wrapped(table->updateBitmap, updateBitmap),
  };
  return &wrappedTable;
}

void* wrapEntry(const char* name, void* entry) {
  if (std::strcmp(name, lcd_abi::kGetInterfaceName) != 0) return entry;
  moduleGetInterface = reinterpret_cast<lcd_abi::GetInterfaceFn>(entry);
  return reinterpret_cast<void*>(&getInterface);
}

// What the program keeps for its process, as a new process starts with it.
void freshProcessState() {
  lcdClientState = LcdClientState{};
  scrollPosition = 0;
  resetCodeTableChoice();
  stopCondition = nullptr;
  moduleGetInterface = nullptr;
  moduleTable = nullptr;
  wrappedTable = {};
}

int runApplet(void* applet) { return static_cast<Applet*>(applet)->run(); }

}  // namespace

AppletHost::AppletHost() {
  machine().reset();
  freshProcessState();
}

AppletHost::~AppletHost() {
  applet_.reset();
  // As at a process's end: the manager is not told, its module goes.
  unloadServer();
  if (emulator_ != nullptr) emulator_->reset();
  freshProcessState();
  machine().onModuleEntry = nullptr;
}

lcd_emulator::Control* AppletHost::hostLcdManager(const std::string& path, std::string* error) {
  emulator_ = lcd_emulator::hostLcdManager(path, lcd_emulator::PacingWait::advanceClock, error);
  return emulator_;
}

void AppletHost::stopBeforeManagerCallWhen(std::function<bool()> condition) {
  stopCondition = std::move(condition);
}

emulated::Machine::ProgramOutcome AppletHost::run() {
  if (applet_) return {emulated::Machine::ProgramEnd::stopped, 0};
  machine().onModuleEntry = wrapEntry;
  applet_ = std::make_unique<Applet>();
  return machine().runProgram(runApplet, applet_.get());
}

Records AppletHost::records() const {
  const emulated::Machine& m = machine();
  Records records;
  if (emulator_ != nullptr) {
    records.calls = emulator_->calls();
    records.frames = emulator_->frames();
  }
  records.pauses = m.pauses;
  records.messageBoxes = m.messageBoxes;
  records.output = m.capturedOut;
  records.inputLeft = m.scriptedIn;
  for (const emulated::MessageTextCall& call : m.messageTextCalls)
    records.messageLanguages.push_back(call.languageId);
  records.openHandles = m.openHandles();
  records.driverRequests = m.driverRequests.size();
  return records;
}

}  // namespace applet_host
