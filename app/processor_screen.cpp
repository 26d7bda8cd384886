// The processor screen: the scrolling brand string, the cache sizes and the
// core voltage.
#include <cstdio>

#include "app/applet.h"
#include "cpu/processor_info.h"
#include "lcd/drawing.h"
#include "platform/platform.h"

namespace {

constexpr int kPollsPerStep = 10;
constexpr std::uint32_t kPollIntervalMs = 80;

}  // namespace

Screen Applet::showProcessorScreen() {
  for (;;) {
    drawInformationBackground();
    drawScrollingText(brandText.c_str(), 2, textColumn(), frame, textOffset);
    drawText(cacheText.c_str(), 15, textColumn(), frame);
    drawNavigationMarks();
    const double volts = processorInfo->voltsForVid(processorInfo->currentVidCode());
    // Zero, the lookups' negative markers and NaN all mean "no reading".
    if (volts > 0.0) {
      char line[48];
      std::snprintf(line, sizeof line, "Voltage %1.2f V", volts);
      drawText(line, 28, textColumn(), frame);
    }
    session.sendFrame(frame);

    for (int poll = 0; poll < kPollsPerStep; ++poll) {
      session.readButtons();
      switch (session.buttonWord) {
        case 4:
          platform::pause(500);
          return Screen::title;
        case 8:
          platform::pause(500);
          return Screen::clocks;
        default:
          platform::pause(kPollIntervalMs);
          break;
      }
    }
  }
}
