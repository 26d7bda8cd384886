#include "app/screen_pictures.h"

#include <charconv>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "lcd/drawing.h"
#include "lcd/images.h"

namespace {

using namespace screen_layout;

void drawNavigationMarks(LcdFrame& frame) {
  drawText("<", kBottomRow, kBackMarkColumn, frame);
  drawText(">", kBottomRow, kForwardMarkColumn, frame);
}

// The parts one after the other, cut to the buffer.
template <std::size_t N>
void joinText(char (&buffer)[N], std::initializer_list<const char*> parts) {
  std::size_t length = 0;
  for (const char* part : parts) {
    for (; *part != '\0' && length + 1 < N; ++part) buffer[length++] = *part;
  }
  buffer[length] = '\0';
}

}  // namespace

void ScreenPictures::prepare(const LcdFrame& overlay, std::int32_t textOffset,
                             const std::string& brandText, const std::string& cacheText,
                             const std::string& memoryClockText) {
  textOffset_ = textOffset;
  brandText_ = brandText;
  // A window starts at most at the last character.
  brandBands_.assign(brandText.size() + 1, BrandBand{});
  brandBandDrawn_.assign(brandText.size() + 1, false);

  copyImage(titleBackdrop_, titleImage);
  drawText("System Info", kBottomRow, kTitleLabelColumn, titleBackdrop_);
  drawNavigationMarks(titleBackdrop_);

  // In the order the screens drew them; the lines drawn later on each refresh do not overlap
  // these, except that a lower row's last pixel row meets the marks' blank top row.
  LcdFrame background{};
  clearFrame(background);
  mergeOverlay(background, overlay);

  processorBackdrop_ = background;
  drawText(cacheText.c_str(), kMiddleRow, textColumn(), processorBackdrop_);
  drawNavigationMarks(processorBackdrop_);

  clocksBackdrop_ = background;
  drawText(memoryClockText.c_str(), kMiddleRow, textColumn(), clocksBackdrop_);
  drawNavigationMarks(clocksBackdrop_);

  // What the lines kept was drawn over the backdrops just replaced.
  voltageLine_.forget();
  coreLine_.forget();
  linkLine_.forget();
}

void ScreenPictures::drawTitle(LcdFrame& frame) const { copyImage(frame, titleBackdrop_); }

void ScreenPictures::drawProcessor(LcdFrame& frame, double volts) {
  copyImage(frame, processorBackdrop_);
  // What drawScrollingText would draw, from the band kept for the window where there is one.
  const ScrollWindow window = nextScrollWindow(brandText_.size(), textOffset_);
  std::uint8_t* rows = frame.data() + static_cast<std::size_t>(kTopRow) * kLcdWidth;
  if (window.count > 0) {
    BrandBand& band = brandBands_[window.first];
    if (brandBandDrawn_[window.first]) {
      std::memcpy(rows, band.data(), band.size());
    } else {
      drawCharacters(brandText_.c_str() + window.first, window.count, kTopRow, textColumn(), frame);
      std::memcpy(band.data(), rows, band.size());
      brandBandDrawn_[window.first] = true;
    }
  }
  // Zero, the lookups' negative markers and NaN all mean "no reading".
  if (volts > 0.0) {
    if (volts != shownVolts_) {
      (void)std::snprintf(voltageText_, sizeof voltageText_, "Voltage %1.2f V", volts);
      shownVolts_ = volts;
    }
    voltageLine_.draw(voltageText_, kLowerRow, textColumn(), processorBackdrop_, frame);
  }
}

void ScreenPictures::drawClocks(LcdFrame& frame, std::int32_t coreMhz, const char* linkValueText) {
  copyImage(frame, clocksBackdrop_);
  char number[16];
  *std::to_chars(number, number + sizeof number - 1, coreMhz).ptr = '\0';
  char core[48];
  joinText(core, {"CORE Freq ", number, " MHz"});
  coreLine_.draw(core, kTopRow, textColumn(), clocksBackdrop_, frame);
  if (linkValueText != nullptr) {
    char link[64];
    joinText(link, {"HT Freq ", linkValueText});
    linkLine_.draw(link, kLowerRow, textColumn(), clocksBackdrop_, frame);
  }
}
