// The single argument a probe thread receives.
#pragma once

class ProcessorSet;

struct ProbeThreadArgs {
  ProcessorSet* processorSet = nullptr;  // whose done event the probe signals
  void* record = nullptr;                // the probe's output, owned by the caller
};
