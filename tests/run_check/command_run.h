// What the checker's and the profile tool's tests share: a command run with
// its output in files of a scratch folder, and the shipped profiles.
#pragma once

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace command_run {

struct Ran {
  int status = -1;
  std::string out;
  std::string err;
};

inline std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// COMMAND with nothing as its input; its output files in SCRATCH go after.
inline Ran run(const std::string& command, const std::filesystem::path& scratch) {
  const std::filesystem::path out = scratch / "ran.out", err = scratch / "ran.err";
  const int raw =
      std::system((command + " >" + out.string() + " 2>" + err.string() + " </dev/null").c_str());
  Ran ran{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, readFile(out), readFile(err)};
  std::filesystem::remove(out);
  std::filesystem::remove(err);
  return ran;
}

inline std::string profile(const char* name) {
  return std::string(EZR_PROFILE_DIR) + "/" + name + ".profile";
}

}  // namespace command_run
