// What the three screens show, drawn into the frame from what each refresh read. What never
// changes on a screen (its background, the texts prepared at start-up and the navigation
// marks) is drawn once into a backdrop, so a refresh starts from a copy of it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "lcd/cached_text_line.h"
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

class ScreenPictures {
  static constexpr std::size_t kBrandBandBytes = static_cast<std::size_t>(kLcdWidth) * 8;

 public:
  // The information screens' background is the cleared frame with `overlay` merged.
  void prepare(const LcdFrame& overlay, std::int32_t textOffset, const std::string& brandText,
               const std::string& cacheText, const std::string& memoryClockText);

  void drawTitle(LcdFrame& frame) const;
  // The brand window moves on by one character per call; the voltage line shows only for a
  // reading above 0.
  void drawProcessor(LcdFrame& frame, double volts);
  // `linkValueText` null: no link line.
  void drawClocks(LcdFrame& frame, std::int32_t coreMhz, const char* linkValueText);

 private:
  std::int32_t textColumn() const { return screen_layout::kBadgeTextColumn - textOffset_; }

  std::int32_t textOffset_ = 0;
  LcdFrame titleBackdrop_{};
  LcdFrame processorBackdrop_{};
  LcdFrame clocksBackdrop_{};

  // The brand's rows for each window start, kept once drawn over the backdrop: the brand and
  // the backdrop never change.
  using BrandBand = std::array<std::uint8_t, kBrandBandBytes>;
  std::string brandText_;
  std::vector<BrandBand> brandBands_;
  std::vector<bool> brandBandDrawn_;

  // The voltage text of the last reading: formatting a number costs more than drawing it.
  double shownVolts_ = 0.0;
  char voltageText_[32] = {};
  CachedTextLine voltageLine_;
  CachedTextLine coreLine_;
  CachedTextLine linkLine_;
};
