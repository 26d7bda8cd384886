// The profile tool (machine_profile/profile_tool.cpp): the queries the scripts
// of the runs under Wine ask of a profile, answered as the profile reader
// reads it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/run_check/command_run.h"

namespace fs = std::filesystem;
using ::testing::HasSubstr;

namespace {

using command_run::profile;
using command_run::Ran;

// A folder of this process's own: the suite's cases run side by side, and so
// may another clone's.
struct OwnScratch {
  fs::path path = fs::temp_directory_path() / ("profile-tool-scratch-" + std::to_string(getpid()));
  OwnScratch() { fs::create_directories(path); }
  ~OwnScratch() { fs::remove_all(path); }
};

Ran ask(const std::string& query, const std::string& profileFile, const fs::path& scratch) {
  return command_run::run(std::string(EZR_PROFILE_TOOL) + " " + query + " " + profileFile, scratch);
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
