// What the screens draw: where their texts go, what the information screens show that never
// changes, and each screen's frame.
#pragma once

#include <cstdint>
#include <string>

#include "lcd/lcd_frame.h"

// Positions on the screens: the top pixel row of each text line, and columns.
namespace screen_layout {
constexpr std::int32_t kTopRow = 2;
constexpr std::int32_t kMiddleRow = 15;
constexpr std::int32_t kLowerRow = 28;
constexpr std::int32_t kBottomRow = 35;
constexpr std::int32_t kTitleLabelColumn = 30;
constexpr std::int32_t kBackMarkColumn = 110;
constexpr std::int32_t kForwardMarkColumn = 140;
// Where the information texts start right of the badge; without it they start textOffset
// columns further left.
constexpr std::int32_t kBadgeTextColumn = 45;
}  // namespace screen_layout

// Prepared at start-up; the information screens only read it.
struct ScreenData {
  LcdFrame overlayFrame{};
  std::int32_t textOffset = 0;
  std::string brandText;
  std::string cacheText;
  std::string memoryClockText;

  std::int32_t textColumn() const { return screen_layout::kBadgeTextColumn - textOffset; }
};

// What never changes while a screen is shown is drawn once, on entry, into its backdrop:
// each refresh starts from a copy of it and draws over it what it read. A refresh's lines
// meet the backdrop's texts only where a lower line's last pixel row, blank in the glyphs
// those lines use, lies on the marks' blank top row.
void drawTitleBackdrop(LcdFrame& backdrop);

void drawProcessorBackdrop(LcdFrame& backdrop, const ScreenData& data);
// The brand window moves on by one character per call; the voltage line shows only for a
// reading above 0.
void drawProcessorScreen(LcdFrame& frame, const LcdFrame& backdrop, const ScreenData& data,
                         double volts);

void drawClocksBackdrop(LcdFrame& backdrop, const ScreenData& data);
// `linkValueText` null: no link line.
void drawClocksScreen(LcdFrame& frame, const LcdFrame& backdrop, const ScreenData& data,
                      std::int32_t coreMhz, const char* linkValueText);

// Shared by the screens: the cleared frame with the overlay merged, and the "<" and ">" that
// label the two soft buttons.
void drawInformationBackground(LcdFrame& frame, const LcdFrame& overlay);
void drawNavigationMarks(LcdFrame& frame);
