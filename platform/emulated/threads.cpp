// Processors, real threads created suspended, affinity masks, events, waits.
#include <bit>
#include <system_error>
#include <thread>

#include "platform/emulated/internal.h"

namespace emu::detail {

void Waitable::set() {
  {
    std::lock_guard lock(mutex_);
    set_ = true;
  }
  changed_.notify_all();
}

bool Waitable::isSet() const {
  std::lock_guard lock(mutex_);
  return set_;
}

bool Waitable::waitFor(std::uint32_t limitMs) {
  std::unique_lock lock(mutex_);
  if (limitMs == platform::kInfinite) {
    changed_.wait(lock, [this] { return set_; });
    return true;
  }
  return changed_.wait_for(lock, std::chrono::milliseconds(limitMs), [this] { return set_; });
}

}  // namespace emu::detail

namespace {

using emu::detail::Waitable;

// What a thread and its handle share. The thread owns one reference, so it
// can finish after its handle was closed.
struct ThreadShared {
  std::mutex mutex;
  std::condition_variable resumed;
  std::uint32_t suspendCount = 1;
  bool abandoned = false;                  // the handle was closed before the thread ever ran
  std::atomic<std::uint32_t> affinity{0};  // 0: not set, the process mask applies
  platform::ThreadRoutine routine = nullptr;
  void* argument = nullptr;
  std::uint32_t exitCode = 0;
  Waitable exited;
};

thread_local ThreadShared* currentThread = nullptr;

void threadMain(std::shared_ptr<ThreadShared> shared) {
  {
    std::unique_lock lock(shared->mutex);
    shared->resumed.wait(lock, [&] { return shared->suspendCount == 0 || shared->abandoned; });
    if (shared->suspendCount != 0) {  // abandoned while suspended: never runs
      lock.unlock();
      shared->exited.set();
      return;
    }
  }
  currentThread = shared.get();
  shared->exitCode = shared->routine(shared->argument);
  currentThread = nullptr;
  shared->exited.set();
}

struct ThreadObject : emu::detail::WaitableObject {
  std::shared_ptr<ThreadShared> shared = std::make_shared<ThreadShared>();
  std::thread thread;

  Waitable& signal() override { return shared->exited; }

  // The last reference to the handle's object: a thread that never ran is
  // told to end and joined; one that ended is joined; one still finishing is
  // left to finish on its own (it holds its own reference).
  ~ThreadObject() override {
    if (!thread.joinable()) return;
    bool neverRan = false;
    {
      std::lock_guard lock(shared->mutex);
      if (shared->suspendCount != 0) {
        shared->abandoned = true;
        neverRan = true;
      }
    }
    if (neverRan) shared->resumed.notify_all();
    if (neverRan || shared->exited.isSet())
      thread.join();
    else
      thread.detach();
  }
};

struct EventObject : emu::detail::WaitableObject {
  Waitable state;
  Waitable& signal() override { return state; }
};

}  // namespace

namespace emu {

std::uint32_t currentProcessor() {
  std::uint32_t mask = currentThread ? currentThread->affinity.load() : 0;
  if (mask == 0) mask = machine().processMask;
  if (mask == 0) return 1;
  return static_cast<std::uint32_t>(std::countr_zero(mask)) + 1;
}

}  // namespace emu

namespace platform {

std::uint32_t processorCount() {
  return static_cast<std::uint32_t>(emu::machine().processors.size());
}

bool processAffinityMasks(std::uint32_t* processMask, std::uint32_t* systemMask) {
  if (processMask == nullptr || systemMask == nullptr) return false;
  const emu::Machine& m = emu::machine();
  *processMask = m.processMask;
  *systemMask = m.systemMask;
  return true;
}

Handle createSuspendedThread(ThreadRoutine routine, void* argument) {
  if (routine == nullptr) return kNoHandle;
  if (emu::machine().fails(emu::FailPoint::threadCreation)) return kNoHandle;
  auto object = std::make_shared<ThreadObject>();
  object->shared->routine = routine;
  object->shared->argument = argument;
  try {
    object->thread = std::thread(threadMain, object->shared);
  } catch (const std::system_error&) {
    return kNoHandle;
  }
  return emu::detail::addHandle(emu::HandleKind::thread, std::move(object));
}

std::uint32_t setThreadAffinityMask(Handle thread, std::uint32_t mask) {
  auto object = emu::detail::find<ThreadObject>(thread, emu::HandleKind::thread);
  if (!object) return 0;
  const std::uint32_t processMask = emu::machine().processMask;
  if (mask == 0 || (mask & ~processMask) != 0) return 0;  // ERROR_INVALID_PARAMETER
  const std::uint32_t previous = object->shared->affinity.exchange(mask);
  return previous != 0 ? previous : processMask;
}

std::uint32_t resumeThread(Handle thread) {
  auto object = emu::detail::find<ThreadObject>(thread, emu::HandleKind::thread);
  if (!object) return 0xFFFFFFFF;
  ThreadShared& shared = *object->shared;
  std::uint32_t previous = 0;
  {
    std::lock_guard lock(shared.mutex);
    previous = shared.suspendCount;
    if (shared.suspendCount > 0) --shared.suspendCount;
  }
  if (previous == 1) shared.resumed.notify_all();
  return previous;
}

Handle createManualResetEvent() {
  if (emu::machine().fails(emu::FailPoint::eventCreation)) return kNoHandle;
  return emu::detail::addHandle(emu::HandleKind::event, std::make_shared<EventObject>());
}

bool setEvent(Handle event) {
  auto object = emu::detail::find<EventObject>(event, emu::HandleKind::event);
  if (!object) return false;
  object->state.set();
  return true;
}

std::uint32_t waitForObject(Handle object, std::uint32_t limitMs) {
  emu::detail::HandleEntry entry;
  if (!emu::detail::lookupHandle(object, &entry)) return kWaitFailed;
  if (entry.kind != emu::HandleKind::event && entry.kind != emu::HandleKind::thread)
    return kWaitFailed;
  auto& waitable = static_cast<emu::detail::WaitableObject&>(*entry.object);
  if (waitable.signal().waitFor(limitMs)) return kWaitObject0;
  // The limit passed; in virtual time the clock moves on by it.
  emu::Machine& m = emu::machine();
  if (m.clockMode == emu::ClockMode::virtualTime) m.advance(limitMs);
  return kWaitTimeout;
}

bool closeHandle(Handle handle) {
  emu::detail::HandleEntry entry;
  if (!emu::detail::lookupHandle(handle, &entry)) return false;
  if (entry.kind != emu::HandleKind::thread && entry.kind != emu::HandleKind::event &&
      entry.kind != emu::HandleKind::device)
    return false;
  std::shared_ptr<emu::detail::Object> released;
  return emu::detail::takeHandle(handle, entry.kind, &released);
  // `released` goes here, outside the table's lock.
}

}  // namespace platform
