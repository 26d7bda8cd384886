/*
 * Runs each CPUID query as a callback under platform::runGuarded, passing arguments and results
 * through a context struct on the caller's stack. Cache sizes and long mode are taken from that
 * struct only after the guard reports success, which is how a fault leaves outputs unchanged; the
 * brand callback writes straight into the caller's buffer instead.
 */
#include "cpu/processor_extras.h"

#include "cpu/cpuid.h"
#include "platform/platform.h"

namespace {

// The guarded bodies keep plain data only: a fault leaves them mid-way.
struct OneLeaf {
  std::uint32_t leaf;
  platform::CpuidOutput out;
};

void queryOneLeaf(void* context) {
  auto* query = static_cast<OneLeaf*>(context);
  query->out = platform::cpuid(query->leaf);
}

struct BrandQuery {
  char* buffer;
};

void queryBrand(void* context) {
  char* buffer = static_cast<BrandQuery*>(context)->buffer;
  // All three leaves first: a fault in any of them writes nothing.
  const platform::CpuidOutput parts[3] = {platform::cpuid(0x80000002), platform::cpuid(0x80000003),
                                          platform::cpuid(0x80000004)};
  char* out = buffer;
  for (const platform::CpuidOutput& part : parts) {
    putRegisterText(out + 0, part.eax);
    putRegisterText(out + 4, part.ebx);
    putRegisterText(out + 8, part.ecx);
    putRegisterText(out + 12, part.edx);
    out += 16;
  }
  buffer[48] = '\0';
}

}  // namespace

void readBrandString(char* buffer) {
  BrandQuery query{buffer};
  if (!platform::runGuarded(queryBrand, &query)) platform::printOut("Error\n");
}

void readCacheSizes(std::uint32_t& l1Kb, std::uint32_t& l2Kb) {
  OneLeaf l1{0x80000005, {}};
  if (!platform::runGuarded(queryOneLeaf, &l1)) return;
  // The top bytes hold the sizes: 0x40020140 in both registers gives 64 + 64 = 128. Stored before
  // the next query, so it survives a fault there.
  l1Kb = (l1.out.edx >> 24) + (l1.out.ecx >> 24);

  OneLeaf l2{0x80000006, {}};
  if (!platform::runGuarded(queryOneLeaf, &l2)) return;
  l2Kb = l2.out.ecx >> 16;
}

int hasLongMode() {
  OneLeaf query{0x80000001, {}};
  if (!platform::runGuarded(queryOneLeaf, &query)) return 0;
  return static_cast<int>((query.out.edx >> 29) & 1);
}
