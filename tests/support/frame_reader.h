// Reads text back out of a frame with the applet's own font, so tests can say what a user
// sees: "row 2, column 45 reads `CORE Freq 2200 MHz`".
#pragma once

#include <string>

#include "lcd/lcd_frame.h"

// The character whose glyph fills the 5 x 8 cell at (row, column) exactly: ' ' for the blank
// glyph, '?' where no glyph matches or the cell is not wholly inside the frame.
char readCell(const LcdFrame& frame, int row, int column);

// Up to maxChars cells from (row, column) on with the 6-column advance, trailing blanks
// trimmed. Reading stops at the first cell that is not wholly inside the frame; check a cell
// cut off at the right edge with cellIs.
std::string readText(const LcdFrame& frame, int row, int column, int maxChars);

// Whether the part of the cell at (row, column) that lies inside the frame shows the glyph
// of `character`. False when no pixel of the cell is inside the frame.
bool cellIs(const LcdFrame& frame, int row, int column, char character);
