// Emulated processors for the northbridge suites, built from tables of
// register values.
#pragma once

#include <cstdint>
#include <ostream>

#include "platform/emulated/machine.h"
#include "tests/support/fresh_machine.h"
#include "tests/support/processor_builder.h"

namespace nbtest {

// A signature with base family bits 11:8 and extended family bits 27:20;
// model and stepping bits are set so that nothing relies on them being 0.
constexpr std::uint32_t signatureOf(std::uint32_t baseFamily, std::uint32_t extendedFamily) {
  return extendedFamily << 20 | baseFamily << 8 | 0x4B;
}

constexpr std::uint32_t kRevisionMsr = 0xC001001E;

// A processor of the vendor with the given standard (leaf 1) and extended
// (leaf 0x80000001) signatures, and nothing else set.
inline emulated::ProcessorModel processorModel(std::uint32_t signature,
                                               std::uint32_t extendedSignature) {
  return test_support::processorModel({.signature = signature,
                                       .leaf1Ebx = 0,
                                       .highestExtendedLeaf = 0x80000001,
                                       .extendedSignature = extendedSignature,
                                       .extLeaf1Edx = 0,
                                       .powerFlags = 0});
}

// A processor whose two signatures both name base family `baseFamily` and
// extended family `extendedFamily`.
inline emulated::ProcessorModel processorOfFamily(std::uint32_t baseFamily,
                                                  std::uint32_t extendedFamily) {
  const std::uint32_t signature = signatureOf(baseFamily, extendedFamily);
  return processorModel(signature, signature);
}

// A fresh machine of `count` identical family 0Fh processors, all of them in
// both affinity masks, at revision level `revisionLevel`.
inline emulated::Machine& freshMachine(std::uint32_t count = 1, std::uint32_t revisionLevel = 4) {
  emulated::Machine& machine = test_support::freshMachine();
  machine.processors.assign(1, processorOfFamily(0xF, 0));
  if (count <= 32) {
    machine.setProcessorCount(count);
  } else {  // more than a 32-bit mask can address
    machine.processors.resize(count, machine.processors[0]);
    machine.processMask = machine.systemMask = 0xFFFFFFFF;
  }
  machine.msrs[kRevisionMsr] = std::uint64_t{revisionLevel} << 4;
  return machine;
}

// Thread and event handles opened and closed so far.
struct ProbeHandleCounts {
  std::uint64_t threadsOpened, threadsClosed, eventsOpened, eventsClosed;
  bool operator==(const ProbeHandleCounts&) const = default;
  friend std::ostream& operator<<(std::ostream& out, const ProbeHandleCounts& c) {
    return out << "threads " << c.threadsOpened << "/" << c.threadsClosed << ", events "
               << c.eventsOpened << "/" << c.eventsClosed << " (opened/closed)";
  }
};

inline ProbeHandleCounts probeHandleCounts() {
  const emulated::Machine& machine = emulated::machine();
  return {machine.opened(emulated::HandleKind::thread),
          machine.closed(emulated::HandleKind::thread), machine.opened(emulated::HandleKind::event),
          machine.closed(emulated::HandleKind::event)};
}

}  // namespace nbtest
