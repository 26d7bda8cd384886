// The title screen: the logo, the label and the two navigation marks.
#include "app/applet.h"
#include "lcd/drawing.h"
#include "lcd/images.h"
#include "platform/platform.h"

Screen Applet::showTitleScreen() {
  for (;;) {
    copyImage(frame, titleImage);
    drawText("System Info", 35, 30, frame);
    drawNavigationMarks();
    session.sendFrame(frame);
    session.readButtons();
    switch (session.buttonWord) {
      case 4:
        platform::pause(500);
        return Screen::clocks;
      case 8:
        platform::pause(500);
        return Screen::processor;
      default:
        platform::pause(100);
        break;
    }
  }
}
