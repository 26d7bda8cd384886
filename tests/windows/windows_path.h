// Unix paths of the build as Windows programs under Wine see them, through
// drive Z:.
#pragma once

#include <string>

inline std::string windowsPath(const std::string& unixPath) {
  std::string path = "Z:" + unixPath;
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
  return path;
}
