// The emulated machine's configuration: processors, registry, reset.
#include "platform/emulated/machine.h"

#include <algorithm>
#include <cctype>
#include <csetjmp>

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

enum : int { kLeftStopped = 1, kLeftExited = 2 };

// Where the stop points of the run on this thread leave to; null outside a run.
thread_local std::jmp_buf* runExit = nullptr;

}  // namespace

namespace emulated {

// The program is left by a jump, not by unwinding: a process ended from
// outside runs none of its code either. Its stop points hold nothing that
// needs destroying (the applet's stop rule, app/applet.h), so the jump skips
// no destructor.
Machine::ProgramOutcome Machine::runProgram(int (*program)(void* context), void* context) {
  if (runExit != nullptr) return {ProgramEnd::stopped, 0};
  std::jmp_buf exit;
  const int left = setjmp(exit);  // NOLINT(cert-err52-cpp): see above
  if (left == 0) {
    runExit = &exit;
    const int status = program(context);
    runExit = nullptr;
    return {ProgramEnd::returned, status};
  }
  runExit = nullptr;
  if (left == kLeftExited) return {ProgramEnd::exited, impl_->exitStatus};
  return {ProgramEnd::stopped, 0};
}

void Machine::requestStop() {
  {
    std::lock_guard lock(impl_->stopMutex);
    impl_->stopRequested = true;
  }
  impl_->stopAsked.notify_all();
}

bool Machine::stopRequested() const { return impl_->stopRequested.load(); }

void Machine::stopPoint() {
  // A guard's body is left only by the guard's own jump.
  if (runExit == nullptr || !impl_->stopRequested.load() || detail::guardActive()) return;
  std::longjmp(*runExit, kLeftStopped);  // NOLINT(cert-err52-cpp): see runProgram
}

namespace detail {

void sleepUnlessStopped(std::uint32_t ms) {
  Machine::Impl& impl = machine().impl();
  std::unique_lock lock(impl.stopMutex);
  impl.stopAsked.wait_for(lock, std::chrono::milliseconds(ms),
                          [&impl] { return impl.stopRequested.load(); });
}

void leaveRunAsExited(int status) {
  if (runExit == nullptr) return;
  machine().impl().exitStatus = status;
  std::longjmp(*runExit, kLeftExited);  // NOLINT(cert-err52-cpp): see runProgram
}

}  // namespace detail

}  // namespace emulated
