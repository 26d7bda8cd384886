#include "northbridge/family_probe.h"

#include <charconv>

#include "cpu/cpuid.h"
#include "hw/bit_range.h"
#include "northbridge/affinity_run_result.h"
#include "northbridge/probe_thread_args.h"
#include "northbridge/processor_set.h"

namespace {

constexpr std::uint32_t kExtendedSignatureLeaf = 0x80000001;
constexpr std::uint32_t kBaseFamilyEscape = 0xF;

std::uint32_t familyOf(std::uint32_t signature) {
  const std::uint32_t baseFamily = bitRange(signature, 11, 8);
  const std::uint32_t extendedFamily = bitRange(signature, 27, 20);
  return baseFamily == kBaseFamilyEscape ? baseFamily + extendedFamily : baseFamily;
}

// Leading decimal digits, 0 when there are none.
std::int32_t decimalValue(const std::string& text) {
  std::int32_t value = 0;
  std::from_chars(text.data(), text.data() + text.size(), value);
  return value;
}

}  // namespace

std::uint32_t EZR_WINAPI FamilyProbe(void* argument) {
  auto* args = static_cast<ProbeThreadArgs*>(argument);
  auto* record = static_cast<FamilyProbeResult*>(args->record);

  const std::uint32_t family = familyOf(queryCpuid(kExtendedSignatureLeaf).eax);
  char digits[16];
  const auto written = std::to_chars(digits, digits + sizeof digits, family);
  record->familyText.assign(digits, written.ptr);

  // Last act: after this the main thread may free the arguments and record.
  args->processorSet->signalProbeDone();
  return 0;
}

std::int32_t processorFamily(std::int32_t processor) {
  // On the stack: the link reading asks on every clocks refresh.
  ProcessorSet processorSet;
  AffinityRunResult runResult;
  FamilyProbeResult probeResult;

  if (processor < 1 || processor > processorSet.processorCount) return 0;

  probeResult.familyText.clear();
  processorSet.runOnProcessor(&FamilyProbe, &runResult, &probeResult, processor,
                              platform::kInfinite);
  // A probe that did not run left the text empty, which reads as 0.
  return decimalValue(probeResult.familyText);
}
