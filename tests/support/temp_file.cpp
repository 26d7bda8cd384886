/*
 * Creates files with mkstemp and reads them back once, deleting each after the read.
 */
#include "tests/support/temp_file.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

std::string newTempFile() {
  char path[] = "/tmp/ezr-test-XXXXXX";
  const int fd = mkstemp(path);
  // Only the path is needed; mkstemp has already created the file.
  if (fd >= 0) close(fd);
  return path;
}

std::string takeTempFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  in.close();
  std::remove(path.c_str());
  return text.str();
}
