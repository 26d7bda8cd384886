// Internals shared by the files of the emulated backend; not for tests.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/emulated/machine.h"

namespace emulated::detail {

// Something a handle stands for (a key, a module, a thread, ...).
struct Object {
  virtual ~Object() = default;
};

// A signal state that threads can wait for: an event, or a thread's end.
class Waitable {
 public:
  void set();
  bool isSet() const;
  // Waits up to `limitMs` (platform::kInfinite: no limit); true when set.
  bool waitFor(std::uint32_t limitMs);

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool set_ = false;
};

// Every object that can be waited for.
struct WaitableObject : Object {
  virtual Waitable& signal() = 0;
};

struct HandleEntry {
  HandleKind kind;
  std::shared_ptr<Object> object;
};

}  // namespace emulated::detail

namespace emulated {

struct Machine::Impl {
  // Handle table.
  mutable std::mutex handleMutex;
  std::map<platform::Handle, detail::HandleEntry> handles;
  platform::Handle nextHandle = 0x1000;
  std::array<std::uint64_t, kHandleKindCount> openedCount{};
  std::array<std::uint64_t, kHandleKindCount> closedCount{};
  std::vector<HandleRelease> releases;

  // Clock.
  std::mutex clockMutex;  // guards `pauses`
  std::chrono::steady_clock::time_point realStart = std::chrono::steady_clock::now();
  std::atomic<std::uint64_t> offsetMs{0};   // advance() in real mode
  std::atomic<std::uint64_t> virtualMs{0};  // virtual time

  // A program's run: a stop asked for, and what wakes a pause on the real
  // clock for it.
  std::atomic<bool> stopRequested{false};
  std::mutex stopMutex;
  std::condition_variable stopAsked;
  int exitStatus = 0;  // of a run's program that ended its process

  // Console, message boxes and logs written from any thread.
  std::mutex logMutex;

  // System message texts.
  std::atomic<std::uint64_t> textsAllocated{0};
  std::atomic<std::uint64_t> textsFreed{0};

  // Memory blocks.
  std::atomic<std::uint64_t> blocksAllocated{0};
  std::atomic<std::uint64_t> blocksFreed{0};
};

}  // namespace emulated

namespace emulated::detail {

// Enters `object` in the table of `machine()` under a new handle.
platform::Handle addHandle(HandleKind kind, std::shared_ptr<Object> object);

// The object of an open handle of the given kind; null when there is none.
std::shared_ptr<Object> findHandle(platform::Handle handle, HandleKind kind);

template <typename T>
std::shared_ptr<T> find(platform::Handle handle, HandleKind kind) {
  return std::static_pointer_cast<T>(findHandle(handle, kind));
}

// Removes an open handle of the given kind from the table and counts it as
// closed; false when there is no such handle. The object is handed back so
// that the caller can release it outside the table's lock.
bool takeHandle(platform::Handle handle, HandleKind kind, std::shared_ptr<Object>* object);

// The kind and object of any open handle; false when it is not open.
bool lookupHandle(platform::Handle handle, HandleEntry* entry);

// Appends `record` to one of the machine's logs, keeping it within the
// machine's logLimit. The caller holds the log's lock.
template <typename T>
void appendRecord(std::vector<T>& log, T record) {
  const std::size_t limit = machine().logLimit;
  // Dropping half at a time keeps each append cheap.
  if (limit != 0 && log.size() >= 2 * limit)
    log.erase(log.begin(), log.begin() + static_cast<std::ptrdiff_t>(log.size() - limit));
  log.push_back(std::move(record));
}

// Clock state reset (machine reset).
void resetClock(Machine::Impl& impl);

// The calling thread is scheduled again (after a pause or a wait): an
// affinity set while it ran applies from now on.
void scheduleAgain();

// Sleeps `ms` on the real clock, or less when a stop is asked for meanwhile.
void sleepUnlessStopped(std::uint32_t ms);

// Inside a program's run on this thread: leaves it as ended with `status`
// (exitProcess), unwinding its stack. Otherwise returns.
void leaveRunAsExited(int status);

// Thread-local state of the CPUID guards: true while a guard is active on
// this thread.
bool guardActive();
// Leaves the innermost guard of this thread as for a processor fault.
[[noreturn]] void escapeToGuard();

}  // namespace emulated::detail
