// The profile tool (machine_profile/profile_tool.cpp): the queries the scripts
// of the runs under Wine ask of a profile, answered as the profile reader
// reads it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace fs = std::filesystem;
using ::testing::HasSubstr;

namespace {

struct Ran {
  int status = -1;
  std::string out;
  std::string err;
};

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// A folder of this process's own: the suite's cases run side by side, and so
// may another clone's.
struct OwnScratch {
  fs::path path = fs::temp_directory_path() / ("profile-tool-scratch-" + std::to_string(getpid()));
  OwnScratch() { fs::create_directories(path); }
  ~OwnScratch() { fs::remove_all(path); }
};

Ran ask(const std::string& query, const std::string& profileFile, const fs::path& scratch) {
  const fs::path out = scratch / "ran.out", err = scratch / "ran.err";
  const std::string command = std::string(EZR_PROFILE_TOOL) + " " + query + " " + profileFile +
                              " >" + out.string() + " 2>" + err.string() + " </dev/null";
  const int raw = std::system(command.c_str());
  return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, readFile(out), readFile(err)};
}

std::string profile(const char* name) {
  return std::string(EZR_PROFILE_DIR) + "/" + name + ".profile";
}

TEST(ProfileTool, SaysWhatARunUnderWineCannotGiveOfAProfile) {
  struct UnderWine {
    const char* profile;
    int status;
    const char* said;
  };
  const UnderWine cases[] = {
      {"tarvo-mobile-rev6", 0, ""},
      {"tarvo-z2", 0, ""},
      {"no-cpuid", 5, "flags-register toggle"},
      {"tarvo-nodriver", 5, "prefix of another kind"},
  };
  const OwnScratch own;
  for (const UnderWine& c : cases) {
    SCOPED_TRACE(c.profile);
    const Ran ran = ask("--under-wine", profile(c.profile), own.path);
    EXPECT_EQ(ran.status, c.status) << ran.err;
    EXPECT_THAT(ran.out, HasSubstr(c.said));
    if (c.status == 0) {
      EXPECT_EQ(ran.out, "");
    }
    EXPECT_EQ(ran.err, "");
  }
  EXPECT_EQ(ask("--under-wine", profile("nothing"), own.path).status, 2);
}

// A live run under Wine picks its prefix by the profile's driver, as the
// profile reader reads it.
TEST(ProfileTool, SaysTheDriverStateOfAProfile) {
  const OwnScratch own;
  const fs::path unopenable = own.path / "unopenable.profile";
  {
    std::ifstream in(profile("tarvo-mobile-rev6"));
    std::ofstream out(unopenable);
    out << in.rdbuf() << "driver unopenable  # there, but refuses every open\n";
  }
  struct Case {
    std::string profileFile;
    const char* state;
  };
  const Case cases[] = {
      {profile("tarvo-mobile-rev6"), "present\n"},
      {profile("tarvo-nodriver"), "absent\n"},
      {unopenable.string(), "unopenable\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.profileFile);
    const Ran ran = ask("--driver-state", c.profileFile, own.path);
    EXPECT_EQ(ran.status, 0) << ran.err;
    EXPECT_EQ(ran.out, c.state);
  }
  EXPECT_EQ(ask("--driver-state", profile("nothing"), own.path).status, 2);
  // One query only, and one it knows.
  EXPECT_EQ(ask("--driver-state --under-wine", profile("tarvo-mobile-rev6"), own.path).status, 2);
  EXPECT_EQ(ask("--driver", profile("tarvo-mobile-rev6"), own.path).status, 2);
}

}  // namespace
