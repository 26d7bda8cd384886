// The two built-in full-frame images.
#pragma once

#include "lcd/lcd_frame.h"

// The title screen's background: the applet's logo, within columns 15 to 143 and rows 6 to
// 36. Its lower rows stay clear where the title screen draws its bottom text row.
extern const LcdFrame titleImage;

// The logo badge of the information screens' top-left corner, within columns 1 to 41 and
// rows 1 to 41; the screens' texts begin at column 45, right of it.
extern const LcdFrame overlayImage;
