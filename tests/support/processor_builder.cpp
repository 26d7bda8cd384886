/*
 * Turns a setup's fields into CPUID leaves and, for the shared machine, also into two register
 * values.
 */
#include "tests/support/processor_builder.h"

#include <cstring>

namespace test_support {

std::uint32_t vendorPart(const char* vendor, int part) {
  std::uint32_t value = 0;
  // On a little-endian host, part 1 of "AuthenticEZR" is "enti", which gives 0x69746E65.
  std::memcpy(&value, vendor + 4 * part, 4);
  return value;
}

emulated::ProcessorModel processorModel(const ProcessorSetup& s) {
  emulated::ProcessorModel model;
  auto& leaves = model.cpuid.leaves;
  // CPUID spells the vendor in ebx, edx, ecx; the slots run eax, ebx, ecx, edx, so part 2 comes
  // before part 1.
  leaves[0x00000000] = {s.highestStandardLeaf, vendorPart(s.vendor, 0), vendorPart(s.vendor, 2),
                        vendorPart(s.vendor, 1)};
  leaves[0x00000001] = {s.signature, s.leaf1Ebx, 0, 0};
  leaves[0x80000000] = {s.highestExtendedLeaf, 0, 0, 0};
  leaves[0x80000001] = {s.extendedSignature.value_or(s.signature), s.extLeaf1Ebx, 0, s.extLeaf1Edx};
  leaves[0x80000007] = {0, 0, 0, s.powerFlags};
  return model;
}

void putProcessor(const ProcessorSetup& s) {
  emulated::Machine& m = emulated::machine();
  for (const auto& [leaf, out] : processorModel(s).cpuid.leaves) m.setCpuidAll(leaf, out);
  // The defaults give 0x00000008000E000E. Nothing is masked, so an oversized code would spill into
  // neighbouring bits.
  m.msrs[0xC0010042] = (std::uint64_t{s.currentVid} << 32) | s.currentFid | (s.startCode << 8) |
                       (s.maximumCode << 16);
  m.msrs[0xC001001E] = s.revisionLevel << 4;
}

}  // namespace test_support
