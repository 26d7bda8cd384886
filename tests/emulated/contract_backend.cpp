// The emulated machine's side of the shared contract cases.
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include "platform/emulated/machine.h"
#include "tests/contract/backend.h"
#include "tests/support/fresh_machine.h"
#include "tests/support/temp_file.h"

namespace contract {

namespace {

emulated::Machine& m() { return emulated::machine(); }

// Holds what endConsoleCapture needs to undo beginConsoleCapture. There is a single instance, so
// captures cannot be nested: a second begin would overwrite the saved descriptors.
struct Redirect {
  int savedOut = -1;
  int savedErr = -1;
  std::string outPath;
  std::string errPath;
};
Redirect redirect;

}  // namespace

// Several processors, so that the thread cases have somewhere to pin to.
void setUp() {
  emulated::Machine& machine = test_support::freshMachine();
  // The cases start without a driver; openablePath switches it to present when a case needs a
  // device that opens.
  machine.driver = emulated::DriverState::absent;
  machine.setProcessorCount(4);
}

void tearDown() { m().reset(); }

bool underWine() { return false; }

// An empty optional still leaves an entry under the key, whereas removeKey takes the entry itself
// away.
void writeKey(const std::optional<std::vector<std::uint8_t>>& value) { m().registry[kKey] = value; }

void removeKey() { m().registry.erase(kKey); }

std::string testModulePath() { return EZR_CONTRACT_TEST_MODULE; }

bool moduleIsLoaded() {
  // With RTLD_NOLOAD the call loads nothing and succeeds only if the module is already resident.
  // Success adds a reference, which the dlclose below gives back so that the question does not
  // keep the module loaded.
  void* library = dlopen(EZR_CONTRACT_TEST_MODULE, RTLD_NOW | RTLD_NOLOAD);
  if (library == nullptr) return false;
  dlclose(library);
  return true;
}

// The emulated standard output is the real one (printOut echoes to it); its
// standard input is the machine's script.
void beginConsoleCapture(const std::string& input) {
  m().echoOut = true;
  m().scriptedIn = input;
  // Text still waiting in the stream buffers belongs to the time before the capture and would
  // otherwise land in the captured files.
  std::fflush(nullptr);
  redirect.outPath = newTempFile();
  redirect.errPath = newTempFile();
  // The original descriptors are duplicated before dup2 replaces 1 and 2, since afterwards there
  // would be no way back to them.
  redirect.savedOut = dup(1);
  redirect.savedErr = dup(2);
  const int out = open(redirect.outPath.c_str(), O_WRONLY | O_TRUNC);
  const int err = open(redirect.errPath.c_str(), O_WRONLY | O_TRUNC);
  dup2(out, 1);
  dup2(err, 2);
  // Descriptors 1 and 2 now refer to the files themselves, so the extra ones can go.
  close(out);
  close(err);
}

ConsoleCapture endConsoleCapture() {
  // The flush comes before the descriptors are restored, so that buffered output still reaches the
  // capture files.
  std::fflush(nullptr);
  dup2(redirect.savedOut, 1);
  dup2(redirect.savedErr, 2);
  close(redirect.savedOut);
  close(redirect.savedErr);
  m().echoOut = false;
  return ConsoleCapture{takeTempFile(redirect.outPath), takeTempFile(redirect.errPath)};
}

bool registerStaleInterface(platform::Guid* interfaceClass, std::string*) {
  m().staleToolsInterfaces = {emulated::toolsInterfacePath("0001")};
  *interfaceClass = kToolsInterfaceClass;
  return true;
}

void removeStaleInterface() { m().staleToolsInterfaces.clear(); }

std::string openablePath() {
  m().driver = emulated::DriverState::present;
  return emulated::kToolsDevicePath;
}

std::uint32_t currentProcessor() { return emulated::currentProcessor(); }

bool failEventCreation(std::string*) {
  m().failing.insert(emulated::FailPoint::eventCreation);
  return true;
}

bool startsOnItsStarter(std::string*) { return true; }

bool failThreadCreation(std::string*) {
  m().failing.insert(emulated::FailPoint::threadCreation);
  return true;
}

void giveLeafZero() {
  m().setCpuidAll(0, platform::CpuidOutput{1, 0x68747541, 0x525A4563, 0x69746E65});
}

}  // namespace contract
