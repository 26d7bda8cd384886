// Text drawn while this file's statics are made, before main and before the drawing's own
// translation unit has run its initialisers: drawing may rest on nothing made at run time.
#include <gtest/gtest.h>

#include "lcd/drawing.h"
#include "tests/lcd/frame_model.h"

namespace {

constexpr const char* kText = "CORE Freq 2200 MHz <>";

LcdFrame drawnBeforeMain() {
  LcdFrame frame = sentinelFrame();
  drawText(kText, 2, 5, frame);
  return frame;
}

const LcdFrame textBeforeMain = drawnBeforeMain();

TEST(DrawingBeforeMain, ATextDrawnByAStaticInitialiserShowsEveryCharacter) {
  EXPECT_EQ(firstDifference(textBeforeMain, expectedFrame(sentinelFrame(), lineCells(kText, 2, 5))),
            "");
}

}  // namespace
