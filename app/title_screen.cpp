// The title screen: the logo, the label and the two navigation marks.
#include "app/applet.h"
#include "platform/platform.h"

namespace {

constexpr std::uint32_t kRefreshPauseMs = 100;

}  // namespace

Screen Applet::showTitleScreen() {
  for (;;) {
    pictures.drawTitle(frame);
    session.sendFrame(frame);
    // A read that fails writes nothing: it must not count as the last press.
    session.buttonWord = 0;
    session.readButtons();
    if (const std::optional<Screen> next = pageOn(Screen::title)) return *next;
    platform::pause(kRefreshPauseMs);
  }
}
