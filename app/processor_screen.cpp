// The processor screen: the scrolling brand string, the cache sizes and the
// core voltage.
#include "app/applet.h"
#include "cpu/processor_info.h"
#include "platform/platform.h"

namespace {

constexpr int kPollsPerStep = 10;
constexpr std::uint32_t kPollIntervalMs = 80;

}  // namespace

Screen Applet::showProcessorScreen() {
  for (;;) {
    const double volts = processorInfo->voltsForVid(processorInfo->currentVidCode());
    pictures.drawProcessor(frame, volts);
    session.sendFrame(frame);

    for (int poll = 0; poll < kPollsPerStep; ++poll) {
      // A read that fails writes nothing: it must not count as the last press.
      session.buttonWord = 0;
      session.readButtons();
      if (const std::optional<Screen> next = pageOn(Screen::processor)) return *next;
      platform::pause(kPollIntervalMs);
    }
  }
}
