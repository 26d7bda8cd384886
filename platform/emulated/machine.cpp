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
  messageBoxes.clear();
  onMessageBox = nullptr;
  onExit = nullptr;
  impl_->textsAllocated = 0;
  impl_->textsFreed = 0;
  messageTextCalls.clear();
  impl_->blocksAllocated = 0;
  impl_->blocksFreed = 0;
  failing.clear();

  clockMode = ClockMode::real;
  onVirtualAdvance = nullptr;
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
  }
  dropped.clear();
}

}  // namespace emulated
