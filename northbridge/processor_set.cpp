#include "northbridge/processor_set.h"

#include "northbridge/probe_thread_args.h"

namespace {

constexpr std::int32_t kMaskBits = 32;

// Processor N's bit; 0 for a number no 32-bit mask can address (shifting by
// 32 bits or more is undefined).
std::uint32_t maskOfProcessor(std::int32_t processor) {
  if (processor < 1 || processor > kMaskBits) return 0;
  return std::uint32_t{1} << (processor - 1);
}

}  // namespace

ProcessorSet::ProcessorSet()
    : processorCount(static_cast<std::int32_t>(platform::processorCount())) {}

void ProcessorSet::runOnProcessor(platform::ThreadRoutine routine, AffinityRunResult* result,
                                  void* record, std::int32_t processor, std::uint32_t waitLimitMs) {
  ProbeThreadArgs args;
  args.processorSet = this;
  args.record = record;

  const std::uint32_t requestedMask = maskOfProcessor(processor);

  std::uint32_t processMask = 0;
  std::uint32_t systemMask = 0;
  platform::processAffinityMasks(&processMask, &systemMask);

  // Decided before anything is created: a processor outside the process's
  // mask could only host an unpinned probe, so none is started.
  result->runStatus = 0;
  result->requestedMask = requestedMask;
  result->processMask = processMask;
  result->systemMask = systemMask;
  result->effectiveMask = processMask & requestedMask;
  if (requestedMask == 0 || result->effectiveMask != requestedMask) {
    result->runStatus = 1;
    result->waitResult = lastWaitResult;
    return;
  }

  const platform::Handle event = platform::createManualResetEvent();
  // The probe reads doneEvent when it signals, so it is stored before the
  // thread exists.
  doneEvent = event;
  const platform::Handle thread = event == platform::kNoHandle
                                      ? platform::kNoHandle
                                      : platform::createSuspendedThread(routine, &args);

  bool started = false;
  if (thread != platform::kNoHandle) {
    platform::setThreadAffinityMask(thread, result->effectiveMask);
    started = platform::resumeThread(thread) != 0xFFFFFFFF;
  }

  if (started) {
    lastWaitResult = platform::waitForObject(doneEvent, waitLimitMs);
    // The probe is left only its exit after signalling; waiting for it keeps
    // every thread of a run inside the run, and keeps its arguments, record
    // and event alive for as long as it might touch them. This wait has no
    // limit, because the arguments live on this stack: a finite limit bounds
    // only the wait for the event (the applet never passes one).
    platform::waitForObject(thread, platform::kInfinite);
  } else {
    // Nothing will ever signal: never wait for a probe that did not start.
    lastWaitResult = platform::kWaitFailed;
  }
  result->waitResult = lastWaitResult;

  if (event != platform::kNoHandle) platform::closeHandle(event);
  if (thread != platform::kNoHandle) platform::closeHandle(thread);
  doneEvent = platform::kNoHandle;
}

void ProcessorSet::signalProbeDone() { platform::setEvent(doneEvent); }
