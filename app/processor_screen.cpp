// The processor screen: the scrolling brand string, the cache sizes and the
// core voltage.
#include <cstdio>

#include "app/applet.h"
#include "app/screen_drawing.h"
#include "cpu/processor_info.h"
#include "lcd/drawing.h"
#include "platform/platform.h"

namespace {

using namespace screen_layout;

constexpr int kPollsPerStep = 10;
constexpr std::uint32_t kPollIntervalMs = 80;

}  // namespace

void drawProcessorBackdrop(LcdFrame& backdrop, const ScreenData& data) {
  drawInformationBackground(backdrop, data.overlayFrame);
  drawText(data.cacheText.c_str(), kMiddleRow, data.textColumn(), backdrop);
  drawNavigationMarks(backdrop);
}

void drawProcessorScreen(LcdFrame& frame, const LcdFrame& backdrop, const ScreenData& data,
                         double volts) {
  copyImage(frame, backdrop);
  drawScrollingText(data.brandText.c_str(), kTopRow, data.textColumn(), frame, data.textOffset);
  // Zero, the lookups' negative markers and NaN all mean "no reading".
  if (volts > 0.0) {
    // Cut to the buffer only past the frame's right edge.
    char line[32];
    (void)std::snprintf(line, sizeof line, "Voltage %1.2f V", volts);
    drawText(line, kLowerRow, data.textColumn(), frame);
  }
}

Screen Applet::showProcessorScreen() {
  LcdFrame backdrop;
  drawProcessorBackdrop(backdrop, screenData);
  for (;;) {
    const double volts = processorInfo->voltsForVid(processorInfo->currentVidCode());
    drawProcessorScreen(frame, backdrop, screenData, volts);
    session.sendFrame(frame);

    for (int poll = 0; poll < kPollsPerStep; ++poll) {
      if (const std::optional<Screen> next = pollButtons(Screen::processor)) return *next;
      platform::pause(kPollIntervalMs);
    }
  }
}
