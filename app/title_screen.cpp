// The title screen: the logo, the label and the two navigation marks.
#include "app/applet.h"
#include "app/screen_drawing.h"
#include "lcd/drawing.h"
#include "lcd/images.h"
#include "platform/platform.h"

namespace {

constexpr std::uint32_t kRefreshPauseMs = 100;

}  // namespace

void drawTitleBackdrop(LcdFrame& backdrop) {
  copyImage(backdrop, titleImage);
  drawText("System Info", screen_layout::kBottomRow, screen_layout::kTitleLabelColumn, backdrop);
  drawNavigationMarks(backdrop);
}

Screen Applet::showTitleScreen() {
  LcdFrame backdrop;
  drawTitleBackdrop(backdrop);
  for (;;) {
    // The whole screen never changes.
    copyImage(frame, backdrop);
    session.sendFrame(frame);
    if (const std::optional<Screen> next = pollButtons(Screen::title)) return *next;
    platform::pause(kRefreshPauseMs);
  }
}
