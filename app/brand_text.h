// The processor screen's brand line: the brand string and two spaces.
#pragma once

#include <string>

// A brand string that cannot be read leaves only the two spaces.
std::string readBrandText();
