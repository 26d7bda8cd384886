// The clocks screen: core, memory and link clocks, refreshed without pause.
#include <cstdio>
#include <string>

#include "app/applet.h"
#include "cpu/processor_extras.h"
#include "cpu/processor_info.h"
#include "lcd/drawing.h"
#include "northbridge/ht_link.h"
#include "platform/platform.h"

namespace {

std::string coreClockLine(ProcessorInfo& info) {
  const double mhz = info.multiplierForFid(info.currentFidCode()) * 200.0;
  char line[48];
  std::snprintf(line, sizeof line, "CORE Freq %d MHz", static_cast<std::int32_t>(mhz));
  return line;
}

}  // namespace

Screen Applet::showClocksScreen() {
  for (;;) {
    drawInformationBackground();
    drawText(coreClockLine(*processorInfo).c_str(), 2, textColumn(), frame);
    drawText(memoryClockText.c_str(), 15, textColumn(), frame);
    drawNavigationMarks();
    if (hasLongMode() == 1) {
      const std::string line = "HT Freq " + htLinkCodeTable->readHtLink(1, 0, 2).valueText;
      drawText(line.c_str(), 28, textColumn(), frame);
    }
    session.sendFrame(frame);

    session.buttonWord = 0;
    session.readButtons();
    switch (session.buttonWord) {
      case 4:
        platform::pause(500);
        return Screen::processor;
      case 8:
        platform::pause(500);
        return Screen::title;
      default:
        break;
    }
  }
}
