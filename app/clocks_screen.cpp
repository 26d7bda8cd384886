// The clocks screen: core, memory and link clocks, refreshed without pause.
#include "app/applet.h"
#include "cpu/processor_extras.h"
#include "cpu/processor_info.h"
#include "northbridge/ht_link.h"

namespace {

constexpr double kBusClockMhz = 200.0;
// The link the clocks screen shows: node 1's link 0.
constexpr std::int32_t kLinkNode = 1;
constexpr std::int32_t kLink = 0;

}  // namespace

Screen Applet::showClocksScreen() {
  for (;;) {
    const double mhz =
        processorInfo->multiplierForFid(processorInfo->currentFidCode()) * kBusClockMhz;
    if (hasLongMode() == 1) {
      const RegisterReading link =
          htLinkCodeTable->readHtLink(kLinkNode, kLink, HtLinkCodeTable::kFrequencyField);
      pictures.drawClocks(frame, static_cast<std::int32_t>(mhz), link.valueText.c_str());
    } else {
      pictures.drawClocks(frame, static_cast<std::int32_t>(mhz), nullptr);
    }
    session.sendFrame(frame);

    session.buttonWord = 0;
    session.readButtons();
    if (const std::optional<Screen> next = pageOn(Screen::clocks)) return *next;
  }
}
