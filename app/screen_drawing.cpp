/*
 * Draws what the screens share; the clear precedes the merge because callers pass a backdrop not
 * yet filled.
 */
#include "app/screen_drawing.h"

#include "lcd/drawing.h"

using namespace screen_layout;

void drawInformationBackground(LcdFrame& frame, const LcdFrame& overlay) {
  clearFrame(frame);
  mergeOverlay(frame, overlay);
}

void drawNavigationMarks(LcdFrame& frame) {
  drawText("<", kBottomRow, kBackMarkColumn, frame);
  drawText(">", kBottomRow, kForwardMarkColumn, frame);
}
