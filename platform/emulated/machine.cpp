// The emulated machine's configuration: processors, registry, reset.
#include "platform/emulated/machine.h"

#include <algorithm>
#include <cctype>

#include "platform/emulated/internal.h"

namespace emulated {

bool CaseInsensitiveLess::operator()(const std::string& a, const std::string& b) const {
  return std::lexicographical_compare(
      a.begin(), a.end(), b.begin(), b.end(),
      [](unsigned char x, unsigned char y) { return std::tolower(x) < std::tolower(y); });
}

Machine::Machine() : impl_(std::make_unique<Impl>()) {}
Machine::~Machine() = default;

Machine::Impl& Machine::impl() const { return *impl_; }

Machine& machine() {
  static Machine* const instance = new Machine;  // never destroyed: see machine.h
  return *instance;
}

void Machine::setCpuidAll(std::uint32_t leaf, platform::CpuidOutput out) {
  for (auto& processor : processors) processor.cpuid.leaves[leaf] = out;
}

void Machine::setCpuid(std::uint32_t processor, std::uint32_t leaf, platform::CpuidOutput out) {
  if (processor >= 1 && processor <= processors.size())
    processors[processor - 1].cpuid.leaves[leaf] = out;
}

void Machine::setCpuidFaultAll(std::uint32_t leaf) {
  for (auto& processor : processors) processor.cpuid.faulting.insert(leaf);
}

void Machine::setProcessorCount(std::uint32_t count) {
  count = std::clamp<std::uint32_t>(count, 1, 32);
  if (processors.empty()) processors.resize(1);
  const ProcessorModel first = processors.front();
  processors.assign(count, first);
  processMask = systemMask = count == 32 ? 0xFFFFFFFFu : (1u << count) - 1;
}

void Machine::setRegistryString(const std::string& keyPath, const std::string& value) {
  std::vector<std::uint8_t> bytes(value.begin(), value.end());
  bytes.push_back(0);
  registry[keyPath] = std::move(bytes);
}

void Machine::setRegistryBytes(const std::string& keyPath, const std::vector<std::uint8_t>& value) {
  registry[keyPath] = value;
}

std::uint64_t Machine::messageTextsAllocated() const { return impl_->textsAllocated; }
std::uint64_t Machine::messageTextsFreed() const { return impl_->textsFreed; }
std::uint64_t Machine::memoryBlocksAllocated() const { return impl_->blocksAllocated; }
std::uint64_t Machine::memoryBlocksFreed() const { return impl_->blocksFreed; }

void Machine::reset() {
  processors.assign(1, ProcessorModel{});
  processMask = systemMask = 0x1;
  cpuidPresent = true;

  msrs.clear();
  pciConfig.clear();
  driver = DriverState::present;
  driverRequests.clear();
  staleToolsInterfaces.clear();
  deviceSetCalls.clear();
  deviceOpens.clear();

  registry.clear();
  registryCalls.clear();

  capturedOut.clear();
  echoOut = true;
  scriptedIn.clear();
  console.clear();
  messageBoxes.clear();
  onMessageBox = nullptr;
  onExit = nullptr;
  onModuleEntry = nullptr;
  impl_->stopRequested = false;
  impl_->textsAllocated = 0;
  impl_->textsFreed = 0;
  messageTextCalls.clear();
  impl_->blocksAllocated = 0;
  impl_->blocksFreed = 0;
  failing.clear();

  clockMode = ClockMode::real;
  onVirtualAdvance = nullptr;
  {
    std::lock_guard lock(impl_->logMutex);
    waits.clear();
  }
  logLimit = 0;
  {
    std::lock_guard lock(impl_->clockMutex);
    pauses.clear();
  }
  detail::resetClock(*impl_);

  // Forget the open handles; their objects are released outside the lock.
  std::map<platform::Handle, detail::HandleEntry> dropped;
  {
    std::lock_guard lock(impl_->handleMutex);
    dropped.swap(impl_->handles);
    impl_->openedCount.fill(0);
    impl_->closedCount.fill(0);
    impl_->releases.clear();
  }
  dropped.clear();
}

}  // namespace emulated

// ---- A program's run

namespace {

// What leaves a run: thrown at a stop point or by exitProcess on the run's
// thread, caught by runProgram. It is the stand-in's way of ending a process
// from outside, never a failure of the program, which neither throws nor
// catches; the program's objects are destroyed as the stack unwinds, as a
// process's memory goes when it is ended.
struct RunLeft {
  emulated::Machine::ProgramEnd end;
};

enum class RunState : unsigned char { none, running, leaving };

// The run on this thread: none outside a run; leaving while its stack
// unwinds after a stop or an exit.
thread_local RunState runState = RunState::none;

}  // namespace

namespace emulated {

Machine::ProgramOutcome Machine::runProgram(int (*program)(void* context), void* context) {
  if (runState != RunState::none) return {ProgramEnd::stopped, 0};
  runState = RunState::running;
  try {
    const int status = program(context);
    runState = RunState::none;
    return {ProgramEnd::returned, status};
  } catch (const RunLeft& left) {
    runState = RunState::none;
    return {left.end, left.end == ProgramEnd::exited ? impl_->exitStatus : 0};
  } catch (...) {
    runState = RunState::none;
    throw;
  }
}

void Machine::requestStop() {
  {
    std::lock_guard lock(impl_->stopMutex);
    impl_->stopRequested = true;
  }
  impl_->stopAsked.notify_all();
}

bool Machine::stopRequested() const { return impl_->stopRequested.load(); }

bool Machine::leavingRun() const { return runState == RunState::leaving; }

void Machine::stopPoint() {
  // A guard's body is left only by the guard's own jump.
  if (runState != RunState::running || !impl_->stopRequested.load() || detail::guardActive())
    return;
  runState = RunState::leaving;
  throw RunLeft{ProgramEnd::stopped};
}

namespace detail {

void sleepUnlessStopped(std::uint32_t ms) {
  Machine::Impl& impl = machine().impl();
  std::unique_lock lock(impl.stopMutex);
  impl.stopAsked.wait_for(lock, std::chrono::milliseconds(ms),
                          [&impl] { return impl.stopRequested.load(); });
}

void leaveRunAsExited(int status) {
  if (runState != RunState::running) return;
  machine().impl().exitStatus = status;
  runState = RunState::leaving;
  throw RunLeft{Machine::ProgramEnd::exited};
}

}  // namespace detail

}  // namespace emulated
