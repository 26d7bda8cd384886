// Start-up checks and the screen data that never changes.
#include <cstdio>

#include "app/applet.h"
#include "app/brand_text.h"
#include "cpu/processor_extras.h"
#include "cpu/processor_info.h"
#include "hw/tools_driver.h"
#include "lcd/images.h"
#include "northbridge/ht_link.h"
#include "northbridge/memory_clock.h"
#include "platform/platform.h"

namespace {

constexpr const char* kCaption = "EZR LCD Keyboard Applet";
constexpr const char* kDriverRefusal =
    "Error loading the EZRTools driver.  Make sure this driver is installed correctly.";
constexpr const char* kProcessorRefusal =
    "EZR LCD Keyboard Applet requires an EZR Tarvo family processor or better.";
// Without the badge the information texts start this many columns further left.
constexpr std::int32_t kNoBadgeTextOffset = 40;
constexpr std::int32_t kMemoryClockNode = 1;

// Each number takes at most 11 characters, sign included, so the text fits the buffer.
std::string cacheTextFor(std::uint32_t l1Kb, std::uint32_t l2Kb) {
  char text[64];
  (void)std::snprintf(text, sizeof text, "L1 %dK & L2 %dK", static_cast<std::int32_t>(l1Kb),
                      static_cast<std::int32_t>(l2Kb));
  return text;
}

}  // namespace

Applet::Preparation Applet::prepare() {
  ScreenData& data = screenData;
  data.textOffset = 0;
  if (hasLongMode() == 1) {
    data.overlayFrame = overlayImage;
  } else {
    data.overlayFrame.fill(0);
    data.textOffset = kNoBadgeTextOffset;
  }

  data.brandText = readBrandText();

  std::uint32_t l1Kb = 0;
  std::uint32_t l2Kb = 0;
  readCacheSizes(l1Kb, l2Kb);
  // Dual-core parts report the cache of one core.
  if (data.brandText.find("Z2") != std::string::npos) {
    l1Kb *= 2;
    l2Kb *= 2;
  }
  data.cacheText = cacheTextFor(l1Kb, l2Kb);

  toolsDriver = std::make_unique<ToolsDriver>();
  if (toolsDriver->isOpen == 0) {
    platform::messageBox(kDriverRefusal, kCaption, 0);
    toolsDriver.reset();
    return Preparation::refused;
  }

  processorInfo = std::make_unique<ProcessorInfo>(toolsDriver.get());
  if (!processorInfo->isFamily0F()) {
    platform::messageBox(kProcessorRefusal, kCaption, 0);
    processorInfo.reset();
    toolsDriver.reset();
    return Preparation::refused;
  }

  htLinkCodeTable = std::make_unique<HtLinkCodeTable>();
  data.memoryClockText = "Mem Freq " + readMemoryClock(kMemoryClockNode).valueText;
  return Preparation::ready;
}
