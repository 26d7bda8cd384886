// Files in /tmp for what a test catches from file descriptors.
#pragma once

#include <string>

// A new empty file; its path.
std::string newTempFile();

// The file's whole content; the file is removed.
std::string takeTempFile(const std::string& path);
