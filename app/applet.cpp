#include "app/applet.h"

#include "cpu/processor_info.h"
#include "hw/tools_driver.h"
#include "northbridge/ht_link.h"
#include "platform/platform.h"

Applet::Applet() = default;
Applet::~Applet() = default;

std::int32_t Applet::run() {
  session.start();
  session.frameRecord.format = 1;
  if (prepare() == Preparation::refused) {
    shutdown();
    return 0;
  }
  session.buttonWord = 0;
  // Control passes from screen to screen for the rest of the process. Each
  // screen hands back the next one instead of calling it, so the stack stays
  // flat however long the user pages.
  Screen screen = Screen::title;
  for (;;) {
    switch (screen) {
      case Screen::title:
        screen = showTitleScreen();
        break;
      case Screen::processor:
        screen = showProcessorScreen();
        break;
      case Screen::clocks:
        screen = showClocksScreen();
        break;
    }
  }
}

void Applet::shutdown() { session.stop(); }

std::optional<Screen> Applet::pollButtons(Screen current) {
  // A read that fails writes nothing: it must not count as the last press.
  session.buttonWord = 0;
  session.readButtons();
  const std::optional<Screen> next = pagedTo(current, session.buttonWord);
  if (next) platform::pause(kScreenChangePauseMs);
  return next;
}
