// Time: a real monotonic clock, or a virtual one that pauses move on at once.
#include <chrono>

#include "platform/emulated/internal.h"

namespace emulated {

// Virtual time is a stored counter; real time is what has elapsed since realStart plus whatever
// advance has added.
std::uint64_t Machine::nowMs() const {
  if (clockMode == ClockMode::virtualTime) return impl_->virtualMs.load();
  const auto elapsed = std::chrono::steady_clock::now() - impl_->realStart;
  return static_cast<std::uint64_t>(
             std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count()) +
         impl_->offsetMs.load();
}

void Machine::advance(std::uint64_t ms) {
  if (clockMode == ClockMode::virtualTime) {
    // Taken from the addition itself, so the callback gets this call's own total: 100 advanced by
    // 50 reports 150.
    const std::uint64_t now = impl_->virtualMs += ms;
    if (onVirtualAdvance) onVirtualAdvance(now);
  } else {
    // The real clock jumps by an offset, without sleeping or calling onVirtualAdvance.
    impl_->offsetMs += ms;
  }
}

namespace detail {
void resetClock(Machine::Impl& impl) {
  impl.realStart = std::chrono::steady_clock::now();
  impl.offsetMs = 0;
  impl.virtualMs = 0;
}
}  // namespace detail

}  // namespace emulated

namespace platform {

void pause(std::uint32_t ms) {
  emulated::Machine& m = emulated::machine();
  m.stopPoint();
  if (m.leavingRun()) return;  // a process ended from outside pauses no more
  {
    std::lock_guard lock(m.impl().clockMutex);
    emulated::detail::appendRecord(m.pauses, ms);
  }
  if (m.clockMode == emulated::ClockMode::virtualTime)
    m.advance(ms);
  else
    emulated::detail::sleepUnlessStopped(ms);
  emulated::detail::scheduleAgain();
}

std::uint64_t clockMs() { return emulated::machine().nowMs(); }

}  // namespace platform
