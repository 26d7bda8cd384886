// Processors, real threads created suspended, affinity masks, events, waits.
#include <pthread.h>
#include <sched.h>

#include <bit>
#include <system_error>
#include <thread>

#include "platform/emulated/internal.h"

namespace emulated::detail {

constexpr int kYieldsBeforeSleeping = 4;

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
  // What a wait is for is most often a probe just pinned to this processor: yielding a few
  // times lets it run to its end at once, where sleeping costs this thread a wake-up for the
  // signal and another for the probe's end (a clocks refresh 1.35 times its thread floor,
  // against 1.12 times with the yields, in refresh_bench).
  if (limitMs != 0)
    for (int i = 0; i < kYieldsBeforeSleeping && !isSet(); ++i) sched_yield();
  std::unique_lock lock(mutex_);
  if (limitMs == platform::kInfinite) {
    changed_.wait(lock, [this] { return set_; });
    return true;
  }
  return changed_.wait_for(lock, std::chrono::milliseconds(limitMs), [this] { return set_; });
}

}  // namespace emulated::detail

namespace {

using emulated::detail::Waitable;

// What a thread and its handle share. The thread owns one reference, so it
// can finish after its handle was closed.
// The host thread starts only when the suspend count first reaches 0: a
// suspended thread runs nothing, and starting late spares a wake-up.
struct ThreadShared {
  std::mutex mutex;
  std::uint32_t suspendCount = 1;
  std::atomic<std::uint32_t> affinity{0};  // as set; 0: not set
  // Where it runs (a mask; the lowest processor counts): fixed when it starts,
  // to its affinity then or else to its starter's processor. A mask set once
  // it runs is taken up at its next pause or wait, where a real thread is
  // scheduled again: what it does before runs where it started, every time,
  // as a probe pinned too late may on a real machine.
  std::atomic<std::uint32_t> runsOn{0};
  platform::ThreadRoutine routine = nullptr;
  void* argument = nullptr;
  std::uint32_t exitCode = 0;
  Waitable exited;
};

thread_local ThreadShared* currentThread = nullptr;

std::uint32_t processorBit(std::uint32_t processor) {
  return processor >= 1 && processor <= 32 ? std::uint32_t{1} << (processor - 1) : 0;
}

void threadMain(const std::shared_ptr<ThreadShared>& shared) {
  currentThread = shared.get();
  shared->exitCode = shared->routine(shared->argument);
  currentThread = nullptr;
  shared->exited.set();
}

struct ThreadObject : emulated::detail::WaitableObject {
  std::shared_ptr<ThreadShared> shared = std::make_shared<ThreadShared>();
  std::thread thread;

  Waitable& signal() override { return shared->exited; }

  // An unlimited wait for a thread that runs: joining it waits once, where
  // waiting for its end and then joining it would sleep and wake twice.
  // False for a thread that never started (or the caller itself).
  bool joinForWait() {
    // The lock that resumeThread starts the thread under; the thread never takes it.
    std::lock_guard lock(shared->mutex);
    if (thread.joinable() && thread.get_id() != std::this_thread::get_id()) {
      thread.join();
      joined = true;
    }
    return joined;
  }

  bool joined = false;  // by a wait: the thread has ended

  // The last reference to the handle's object: a thread that never ran has
  // nothing to end; one that ended is joined; one still finishing is left to
  // finish on its own (it holds its own reference).
  ~ThreadObject() override {
    if (!thread.joinable()) return;
    if (shared->exited.isSet())
      thread.join();
    else
      thread.detach();
  }
};

struct EventObject : emulated::detail::WaitableObject {
  Waitable state;
  Waitable& signal() override { return state; }
};

}  // namespace

namespace emulated {

namespace detail {
void scheduleAgain() {
  if (currentThread == nullptr) return;
  if (const std::uint32_t mask = currentThread->affinity.load(); mask != 0)
    currentThread->runsOn = mask;
}
}  // namespace detail

std::uint32_t currentProcessor() {
  std::uint32_t mask = currentThread ? currentThread->runsOn.load() : 0;
  if (mask == 0) mask = machine().processMask;
  if (mask == 0) return 1;
  return static_cast<std::uint32_t>(std::countr_zero(mask)) + 1;
}

}  // namespace emulated

namespace platform {

std::uint32_t processorCount() {
  return static_cast<std::uint32_t>(emulated::machine().processors.size());
}

bool processAffinityMasks(std::uint32_t* processMask, std::uint32_t* systemMask) {
  if (processMask == nullptr || systemMask == nullptr) return false;
  const emulated::Machine& m = emulated::machine();
  *processMask = m.processMask;
  *systemMask = m.systemMask;
  return true;
}

Handle createSuspendedThread(ThreadRoutine routine, void* argument) {
  if (routine == nullptr) return kNoHandle;
  if (emulated::machine().fails(emulated::FailPoint::threadCreation)) return kNoHandle;
  auto object = std::make_shared<ThreadObject>();
  object->shared->routine = routine;
  object->shared->argument = argument;
  return emulated::detail::addHandle(emulated::HandleKind::thread, std::move(object));
}

std::uint32_t setThreadAffinityMask(Handle thread, std::uint32_t mask) {
  auto object = emulated::detail::find<ThreadObject>(thread, emulated::HandleKind::thread);
  if (!object) return 0;
  const std::uint32_t processMask = emulated::machine().processMask;
  if (mask == 0 || (mask & ~processMask) != 0) return 0;  // ERROR_INVALID_PARAMETER
  const std::uint32_t previous = object->shared->affinity.exchange(mask);
  return previous != 0 ? previous : processMask;
}

std::uint32_t resumeThread(Handle thread) {
  auto object = emulated::detail::find<ThreadObject>(thread, emulated::HandleKind::thread);
  if (!object) return 0xFFFFFFFF;
  if (emulated::machine().fails(emulated::FailPoint::threadResume)) return 0xFFFFFFFF;
  ThreadShared& shared = *object->shared;
  std::lock_guard lock(shared.mutex);
  const std::uint32_t previous = shared.suspendCount;
  if (previous == 1 && !object->thread.joinable()) {
    const std::uint32_t pinned = shared.affinity.load();
    shared.runsOn = pinned != 0 ? pinned : processorBit(emulated::currentProcessor());
    try {
      object->thread = std::thread(threadMain, object->shared);
    } catch (const std::system_error&) {
      return 0xFFFFFFFF;  // the system could not run it: it stays suspended
    }
    // A pinned thread runs on the host processor of the thread that started it: that one
    // soon waits for it, so it runs at once, as the floor of a pinned run does.
    if (pinned != 0) {
      cpu_set_t here;
      CPU_ZERO(&here);
      const int cpu = sched_getcpu();
      if (cpu >= 0) {
        CPU_SET(static_cast<unsigned>(cpu), &here);
        pthread_setaffinity_np(object->thread.native_handle(), sizeof here, &here);
      }
    }
  }
  if (previous > 0) --shared.suspendCount;
  return previous;
}

Handle createManualResetEvent() {
  if (emulated::machine().fails(emulated::FailPoint::eventCreation)) return kNoHandle;
  return emulated::detail::addHandle(emulated::HandleKind::event, std::make_shared<EventObject>());
}

bool setEvent(Handle event) {
  auto object = emulated::detail::find<EventObject>(event, emulated::HandleKind::event);
  if (!object) return false;
  object->state.set();
  return true;
}

namespace {

std::uint32_t waitOnce(Handle object, std::uint32_t limitMs) {
  emulated::detail::HandleEntry entry;
  if (!emulated::detail::lookupHandle(object, &entry)) return kWaitFailed;
  if (entry.kind != emulated::HandleKind::event && entry.kind != emulated::HandleKind::thread)
    return kWaitFailed;
  auto& waitable = static_cast<emulated::detail::WaitableObject&>(*entry.object);
  const bool signalled = (entry.kind == emulated::HandleKind::thread && limitMs == kInfinite &&
                          static_cast<ThreadObject&>(*entry.object).joinForWait()) ||
                         waitable.signal().waitFor(limitMs);
  emulated::detail::scheduleAgain();
  if (signalled) return kWaitObject0;
  // The limit passed; in virtual time the clock moves on by it.
  emulated::Machine& m = emulated::machine();
  if (m.clockMode == emulated::ClockMode::virtualTime) m.advance(limitMs);
  return kWaitTimeout;
}

}  // namespace

std::uint32_t waitForObject(Handle object, std::uint32_t limitMs) {
  const std::uint32_t result = waitOnce(object, limitMs);
  emulated::Machine& m = emulated::machine();
  std::lock_guard lock(m.impl().logMutex);
  emulated::detail::appendRecord(m.waits, emulated::WaitCall{object, limitMs, result});
  return result;
}

bool closeHandle(Handle handle) {
  emulated::detail::HandleEntry entry;
  if (!emulated::detail::lookupHandle(handle, &entry)) return false;
  if (entry.kind != emulated::HandleKind::thread && entry.kind != emulated::HandleKind::event &&
      entry.kind != emulated::HandleKind::device)
    return false;
  std::shared_ptr<emulated::detail::Object> released;
  return emulated::detail::takeHandle(handle, entry.kind, &released);
  // `released` goes here, outside the table's lock.
}

}  // namespace platform
