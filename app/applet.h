// The program's top-level object: its run is the whole life of the process.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "app/lcd_session.h"
#include "app/screen.h"
#include "app/screen_drawing.h"
#include "lcd/lcd_frame.h"

class HtLinkCodeTable;
class ProcessorInfo;
class ToolsDriver;

class Applet {
 public:
  Applet();
  ~Applet();
  Applet(const Applet&) = delete;
  Applet& operator=(const Applet&) = delete;

  // Returns only after a start-up refusal, with 0.
  std::int32_t run();

 private:
  enum class Preparation { refused, ready };
  Preparation prepare();
  void shutdown();

  // Each screen loops until a navigation word is read and returns the
  // screen to show next.
  //
  // The stop rule: the process is ended from outside, and a host that runs
  // the applet in its own process (standins/applet_in_process.h) ends a run the same
  // way, at a pause or an LCD manager call, by a long jump that runs no
  // destructor. So at every pause and manager call of the loops (and of
  // pollButtons and LcdSession) nothing lives on the stack that must be
  // destroyed: no string, container or handle; what outlives one step of a
  // loop belongs to the Applet. The native suites' leak check fails the
  // hosted runs of a loop that holds a string there.
  Screen showTitleScreen();
  Screen showProcessorScreen();
  Screen showClocksScreen();
  // Clears the soft-button word and reads it once: the screen it pages to from
  // `current`, after the pause of a screen change; none when it pages nowhere.
  std::optional<Screen> pollButtons(Screen current);

  LcdSession session;
  LcdFrame frame{};

  // Prepared once at start-up.
  ScreenData screenData;
  std::unique_ptr<ToolsDriver> toolsDriver;
  std::unique_ptr<ProcessorInfo> processorInfo;
  std::unique_ptr<HtLinkCodeTable> htLinkCodeTable;
};
