#include "app/brand_text.h"

#include "cpu/processor_extras.h"

std::string readBrandText() {
  // A fault leaves the buffer as it was: it must start empty.
  char brand[49] = {};
  readBrandString(brand);
  return std::string(brand) + "  ";
}
