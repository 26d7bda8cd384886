// Drawing into the frame: whole-frame clear, image copy and overlay merge, one glyph cell,
// a text line and a text line that scrolls by one character per call.
//
// Rows and columns are frame coordinates (row 0 top, column 0 left). Any part of a cell that
// falls outside the frame is left out, so no call writes outside the frame's 6,880 bytes.
// A null text draws as an empty one.
#pragma once

#include <cstdint>

#include "lcd/lcd_frame.h"

// The index, in the text, of the first character the next drawScrollingText shows; 0 at
// start. Process-wide and tied to no text: only drawScrollingText changes it.
extern std::uint32_t scrollPosition;
// Back to 0, as at the start of a process.
void resetScrollPosition();

void clearFrame(LcdFrame& frame);

// Copies all of `image` over the frame.
void copyImage(LcdFrame& frame, const LcdFrame& image);

// Lights every frame pixel whose overlay byte is not 0; the others keep their value.
void mergeOverlay(LcdFrame& frame, const LcdFrame& overlay);

// Draws the glyph of `character` (taken as one byte) opaquely into the 5 x 8 cell whose
// top-left pixel is at (row, x + 6 * position). The spacing column right of the cell is not
// touched.
void drawGlyph(std::int32_t character, std::int32_t row, std::int32_t x, LcdFrame& frame,
               std::int32_t position);

// Draws a NUL-terminated text on one line, character i in the cell at column x + 6 * i.
void drawText(const char* text, std::int32_t row, std::int32_t x, LcdFrame& frame);

// Draws a window of 19 + extraWidth / 6 characters of a NUL-terminated text, starting at
// character scrollPosition, and moves the window on by one character for the next call.
// Once the window has shown the text's last character the text starts over from its first
// character. A text that fits into the window is always drawn from its first character.
// Cells of the window that receive no character keep what they held.
void drawScrollingText(const char* text, std::int32_t row, std::int32_t x, LcdFrame& frame,
                       std::int32_t extraWidth);
