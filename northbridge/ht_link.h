// The HyperTransport link fields of a node's northbridge and their names.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "northbridge/register_reading.h"

class HtLinkCodeTable {
 public:
  // The field selectors of readHtLink.
  static constexpr std::int32_t kInputWidthField = 0;
  static constexpr std::int32_t kOutputWidthField = 1;
  static constexpr std::int32_t kFrequencyField = 2;

  HtLinkCodeTable();
  virtual ~HtLinkCodeTable();

  // One field of link `link` (0, 1, anything else meaning 2) of node `node`
  // (from 1, PCI device 23 + node): kInputWidthField, kFrequencyField, and
  // for any other selector the output width. "Not supported", and no
  // register read, unless processor `node` is of family 0Fh or later.
  RegisterReading readHtLink(std::int32_t node, std::int32_t link, std::int32_t selector) const;

  std::array<std::string, 16> linkFrequencyTexts;  // by the 4-bit frequency code
  std::array<std::string, 8> linkWidthTexts;       // by the 3-bit width code
};
