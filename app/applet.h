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
