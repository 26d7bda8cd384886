// The words of the program's refusals and of its report when the LCD manager
// fails, as every test holds the program to them.
#pragma once

namespace refusal_texts {

// The caption of both message boxes.
inline constexpr const char* kCaption = "EZR LCD Keyboard Applet";
inline constexpr const char* kDriver =
    "Error loading the EZRTools driver.  Make sure this driver is installed correctly.";
inline constexpr const char* kProcessor =
    "EZR LCD Keyboard Applet requires an EZR Tarvo family processor or better.";
// The last line of the report of a failed manager call, before the wait for Enter.
inline constexpr const char* kPressEnter = "press enter to exit";

}  // namespace refusal_texts
