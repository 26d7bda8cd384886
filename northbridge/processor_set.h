// Runs a probe routine on a thread pinned to one logical processor and waits
// until the probe says it is done.
#pragma once

#include <cstdint>

#include "northbridge/affinity_run_result.h"
#include "platform/platform.h"

class ProcessorSet {
 public:
  ProcessorSet();
  ProcessorSet(const ProcessorSet&) = delete;
  ProcessorSet& operator=(const ProcessorSet&) = delete;

  // Runs `routine` with a ProbeThreadArgs pointer on a new thread pinned to
  // logical processor `processor` (from 1; processor N is bit N - 1 of the
  // affinity mask) and blocks until the probe signals or `waitLimitMs` runs
  // out, then until the probe thread has ended, without limit: the limit
  // bounds only the wait for the signal. `record` goes to the routine
  // untouched. The outcome is in `result`.
  // Processors the process may not run on, and numbers outside 1..32, get
  // runStatus 1 and start nothing. No probe thread outlives the call.
  void runOnProcessor(platform::ThreadRoutine routine, AffinityRunResult* result, void* record,
                      std::int32_t processor, std::uint32_t waitLimitMs);

  // Sets the done event of the run in progress: every probe's last act.
  void signalProbeDone();

  std::uint32_t lastWaitResult = 0;  // 0 when the probe signalled; 0 before the first wait
  std::int32_t processorCount = 0;   // logical processors the system reports
  platform::Handle doneEvent = platform::kNoHandle;
};
