#include "standins/applet_in_process.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <type_traits>

#include "app/applet.h"
#include "app/process_state.h"
#include "contracts/lcd_abi.h"

namespace applet_in_process {

namespace {

// The run's LCD manager, whose table the client is handed wrapped, so that
// every call is first a stop point of the run. One run at a time.
std::function<bool()> stopCondition;
// The manager calls made after the run ended, by destructors as its stack
// unwound: the last ones the emulator recorded.
std::size_t callsAfterEnd = 0;
lcd_abi::GetInterfaceFn moduleGetInterface = nullptr;
const lcd_abi::LcdOperationTable* moduleTable = nullptr;
lcd_abi::LcdOperationTable wrappedTable{};

void beforeManagerCall() {
  emulated::Machine& m = emulated::machine();
  if (m.leavingRun()) {
    ++callsAfterEnd;
    return;
  }
  if (stopCondition && stopCondition()) m.requestStop();
  m.stopPoint();
}

// Slot `Field` of the wrapped table: a stop point, then the module's own slot.
template <auto Field, typename Slot>
struct Forward;
template <auto Field, typename... Args>
struct Forward<Field, std::uint32_t(EZR_LCDAPI*)(Args...)> {
  static std::uint32_t EZR_LCDAPI call(Args... args) {
    beforeManagerCall();
    return (moduleTable->*Field)(args...);
  }
};

// An empty slot stays empty.
template <auto Field>
auto forwarded(const lcd_abi::LcdOperationTable& table) {
  using Slot = std::remove_cvref_t<decltype(table.*Field)>;
  return table.*Field != nullptr ? &Forward<Field, Slot>::call : Slot{nullptr};
}

const lcd_abi::LcdOperationTable* EZR_LCDAPI getInterface(std::uint32_t version) {
  const lcd_abi::LcdOperationTable* table = moduleGetInterface(version);
  if (table == nullptr) return nullptr;
  moduleTable = table;
  using T = lcd_abi::LcdOperationTable;
  wrappedTable = {
      forwarded<&T::init>(*table),
      forwarded<&T::deInit>(*table),
      forwarded<&T::slot2>(*table),
      forwarded<&T::connect>(*table),
      forwarded<&T::disconnect>(*table),
      forwarded<&T::enumerate>(*table),
      forwarded<&T::open>(*table),
      forwarded<&T::close>(*table),
      forwarded<&T::readSoftButtons>(*table),
      forwarded<&T::updateBitmap>(*table),
  };
  return &wrappedTable;
}

void* wrapEntry(const char* name, void* entry) {
  if (std::strcmp(name, lcd_abi::kGetInterfaceName) != 0) return entry;
  moduleGetInterface = reinterpret_cast<lcd_abi::GetInterfaceFn>(entry);
  return reinterpret_cast<void*>(&getInterface);
}

// What the program keeps for its process, as a new process starts with it,
// and the host's own hold on the run's manager.
void freshProcessState() {
  resetProcessState();
  stopCondition = nullptr;
  callsAfterEnd = 0;
  moduleGetInterface = nullptr;
  moduleTable = nullptr;
  wrappedTable = {};
}

int runApplet(void* applet) { return static_cast<Applet*>(applet)->run(); }

}  // namespace

AppletInProcess::AppletInProcess() {
  // A module left loaded goes while the machine still knows it.
  freshProcessState();
  machine().reset();
}

AppletInProcess::~AppletInProcess() {
  applet_.reset();
  // As at a process's end: the manager is not told, its module goes.
  freshProcessState();
  if (emulator_ != nullptr) emulator_->reset();
  machine().onModuleEntry = nullptr;
}

lcd_emulator::Control* AppletInProcess::registerLcdManager(const std::string& path,
                                                           std::string* error) {
  emulator_ = lcd_emulator::registerLcdManager(path, lcd_emulator::PacingWait::advanceClock, error);
  return emulator_;
}

void AppletInProcess::stopBeforeManagerCallWhen(std::function<bool()> condition) {
  stopCondition = std::move(condition);
}

emulated::Machine::ProgramOutcome AppletInProcess::run() {
  if (applet_) return {emulated::Machine::ProgramEnd::stopped, 0};
  machine().onModuleEntry = wrapEntry;
  applet_ = std::make_unique<Applet>();
  return machine().runProgram(runApplet, applet_.get());
}

Records AppletInProcess::records() const {
  const emulated::Machine& m = machine();
  Records records;
  if (emulator_ != nullptr) {
    records.calls = emulator_->calls();
    const std::size_t after = std::min(callsAfterEnd, records.calls.size());
    records.callsAfterEnd.assign(records.calls.end() - static_cast<std::ptrdiff_t>(after),
                                 records.calls.end());
    records.calls.resize(records.calls.size() - after);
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

}  // namespace applet_in_process
