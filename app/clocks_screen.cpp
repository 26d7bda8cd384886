// The clocks screen: core, memory and link clocks, refreshed without pause.
#include <cstdio>

#include "app/applet.h"
#include "app/screen_drawing.h"
#include "cpu/processor_extras.h"
#include "cpu/processor_info.h"
#include "lcd/drawing.h"
#include "northbridge/ht_link.h"

namespace {

using namespace screen_layout;

// The core clock is the multiplier for the current FID code times this, so a multiplier of 11
// shows as 2200 MHz.
constexpr double kBusClockMhz = 200.0;
// The link the clocks screen shows: node 1's link 0.
constexpr std::int32_t kLinkNode = 1;
constexpr std::int32_t kLink = 0;

}  // namespace

void drawClocksBackdrop(LcdFrame& backdrop, const ScreenData& data) {
  drawInformationBackground(backdrop, data.overlayFrame);
  drawText(data.memoryClockText.c_str(), kMiddleRow, data.textColumn(), backdrop);
  drawNavigationMarks(backdrop);
}

void drawClocksScreen(LcdFrame& frame, const LcdFrame& backdrop, const ScreenData& data,
                      std::int32_t coreMhz, const char* linkValueText) {
  // Copying the whole backdrop wipes the previous refresh's lines, so when no link text is passed
  // the lower row holds no stale value.
  copyImage(frame, backdrop);
  // The lines are cut to the buffer only past the frame's right edge.
  char line[64];
  (void)std::snprintf(line, sizeof line, "CORE Freq %d MHz", static_cast<int>(coreMhz));
  drawText(line, kTopRow, data.textColumn(), frame);
  if (linkValueText != nullptr) {
    (void)std::snprintf(line, sizeof line, "HT Freq %s", linkValueText);
    drawText(line, kLowerRow, data.textColumn(), frame);
  }
}

// Draws the fixed parts once, then on each pass reads the clocks, composes, sends and polls the
// buttons. A press is therefore noticed only after the current frame has gone out, and a send that
// has to reconnect holds up the poll.
Screen Applet::showClocksScreen() {
  LcdFrame backdrop;
  drawClocksBackdrop(backdrop, screenData);
  for (;;) {
    const double mhz =
        processorInfo->multiplierForFid(processorInfo->currentFidCode()) * kBusClockMhz;
    // The cast drops any fraction instead of rounding.
    const auto coreMhz = static_cast<std::int32_t>(mhz);
    if (hasLongMode() == 1) {
      // The reading must stay alive through the draw call below, which gets a pointer into its
      // text.
      const RegisterReading link =
          htLinkCodeTable->readHtLink(kLinkNode, kLink, HtLinkCodeTable::kFrequencyField);
      drawClocksScreen(frame, backdrop, screenData, coreMhz, link.valueText.c_str());
    } else {
      drawClocksScreen(frame, backdrop, screenData, coreMhz, nullptr);
    }
    session.sendFrame(frame);
    if (const std::optional<Screen> next = pollButtons(Screen::clocks)) return *next;
  }
}
