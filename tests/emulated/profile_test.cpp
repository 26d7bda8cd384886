/*
 * Loads machine profiles from text, from a file and by name, and checks either what they leave in
 * the emulated machine or the message with which they are refused. A load puts the hardware back
 * to its defaults before the profile's lines take effect, while the registry, the clock and the
 * recorded pauses stay as they were. Refusals are driven by a table of texts and messages, and
 * lookups by name go through a directory that an environment variable can redirect. The last test
 * parses profiles without any machine and asks what a run under Wine could not reproduce.
 */
#include "platform/emulated/profile.h"

#include <cstdlib>
#include <string>

#include "machine_profile/under_wine.h"
#include "tests/emulated/fixture.h"

namespace {

using ProfileTest = EmulatedTest;

// The first cpuid line stands before the processor count and must still reach all three
// processors, while cpuid@3 replaces that leaf on the third alone. Decimal and hexadecimal numbers
// are both accepted: 3221291038 is 0xC001001E, the index looked up in the test below.
constexpr const char* kValid = R"(# A valid profile
cpuid 0x80000001 0x00020F51 0 0 0x20000000   # before the processors line
processors 3
process-mask 0x5
system-mask 0x7

cpuid@3 0x80000001 0x00120F51 1 2 3
cpuid 0 1 2 3 4
cpuid-fault 0x80000006
msr 0xC0010042 0xFFFFFFFF00000001
msr 3221291038 0x40
pci 0 24 0 0x88 0xFFFFFFFF
pci 255 31 7 255 17
driver absent
stale-interface 0002
stale-interface 0001
)";

TEST_F(ProfileTest, AValidProfileIsApplied) {
  std::string error;
  ASSERT_TRUE(emulated::loadProfileText(kValid, "valid.profile", m, &error)) << error;
  ASSERT_EQ(m.processors.size(), 3u);
  EXPECT_EQ(m.processMask, 0x5u);
  EXPECT_EQ(m.systemMask, 0x7u);
  EXPECT_TRUE(m.cpuidPresent);
  for (std::size_t i = 0; i < 3; ++i) {
    // The vector counts from 0 and the profile from 1, so index 2 is the processor that cpuid@3
    // names.
    const auto& leaves = m.processors[i].cpuid.leaves;
    EXPECT_EQ(leaves.at(0).edx, 4u) << i;
    EXPECT_EQ(leaves.at(0x80000001).eax, i == 2 ? 0x00120F51u : 0x00020F51u) << i;
    EXPECT_EQ(leaves.at(0x80000001).edx, i == 2 ? 3u : 0x20000000u) << i;
    // A faulting leaf is kept in a set apart from the leaves with values; the line names no
    // processor, so it holds for all three.
    EXPECT_EQ(m.processors[i].cpuid.faulting, (std::set<std::uint32_t>{0x80000006})) << i;
  }
  EXPECT_EQ(m.msrs.at(0xC0010042), 0xFFFFFFFF00000001ull);
  EXPECT_EQ(m.msrs.at(0xC001001E), 0x40u);
  // The key is bus, device, function and offset, in the order of the profile line.
  EXPECT_EQ((m.pciConfig.at({0, 24, 0, 0x88})), 0xFFFFFFFFu);
  EXPECT_EQ((m.pciConfig.at({255, 31, 7, 255})), 17u);
  EXPECT_EQ(m.driver, emulated::DriverState::absent);
  // The instance from the profile becomes the middle part of a device path. 0002 was written first
  // and stays first, so the list is not sorted.
  EXPECT_EQ(m.staleToolsInterfaces,
            (std::vector<std::string>{
                "\\\\?\\root#ezrtools#0002#{1232175b-1c34-41fd-b101-342d47b828ac}",
                "\\\\?\\root#ezrtools#0001#{1232175b-1c34-41fd-b101-342d47b828ac}"}))
      << "in their order";
}

TEST_F(ProfileTest, Defaults) {
  // These settings differ from the defaults beforehand, so a value that survived the load would
  // show up below.
  m.setProcessorCount(4);
  m.cpuidPresent = false;
  m.driver = emulated::DriverState::unopenable;
  m.staleToolsInterfaces = {"old"};
  // A text of comments and blank lines is a valid, empty profile. A null error pointer is accepted
  // here, where the load succeeds.
  ASSERT_TRUE(emulated::loadProfileText("# nothing\n\n   \n", "empty", m, nullptr));
  EXPECT_EQ(m.processors.size(), 1u);
  EXPECT_TRUE(m.processors[0].cpuid.leaves.empty());
  EXPECT_EQ(m.processMask, 0x1u);
  EXPECT_EQ(m.systemMask, 0x1u);
  EXPECT_TRUE(m.cpuidPresent);
  EXPECT_EQ(m.driver, emulated::DriverState::present);
  EXPECT_TRUE(m.staleToolsInterfaces.empty());
}

TEST_F(ProfileTest, MasksDefaultToAllProcessors) {
  ASSERT_TRUE(emulated::loadProfileText("processors 4\n", "four", m, nullptr));
  EXPECT_EQ(m.processMask, 0xFu);
  EXPECT_EQ(m.systemMask, 0xFu);
  // 32 is the edge case: shifting a 32-bit one by 32 is undefined in C++, so a mask worked out as
  // (1 << count) - 1 would break at this count, though it gives 0xF for 4.
  ASSERT_TRUE(emulated::loadProfileText("processors 32\n", "all", m, nullptr));
  EXPECT_EQ(m.processMask, 0xFFFFFFFFu);
}

TEST_F(ProfileTest, LoadingResetsHardwareButNotRegistryOrClock) {
  m.msrs[1] = 2;
  m.pciConfig[{1, 2, 3, 4}] = 5;
  m.setCpuidAll(7, {1, 1, 1, 1});
  m.setRegistryString("SOFTWARE\\Keep", "me");
  m.clockMode = emulated::ClockMode::virtualTime;
  m.advance(77);
  m.pauses.push_back(5);
  // One line is enough to clear the registers, PCI values and leaves set above, since whatever the
  // profile does not mention falls back to its default.
  ASSERT_TRUE(emulated::loadProfileText("no-cpuid\n", "x", m, nullptr));
  EXPECT_TRUE(m.msrs.empty());
  EXPECT_TRUE(m.pciConfig.empty());
  EXPECT_TRUE(m.processors[0].cpuid.leaves.empty());
  EXPECT_FALSE(m.cpuidPresent);
  // The machine keeps registry keys in lower case, so a direct look into the map has to use the
  // lowered name.
  EXPECT_EQ(m.registry.count("software\\keep"), 1u);
  EXPECT_EQ(m.clockMode, emulated::ClockMode::virtualTime);
  // Virtual time moves when told to, so the 77 is exactly what advance() put there and shows that
  // the load did not rewind the clock.
  EXPECT_EQ(m.nowMs(), 77u);
  EXPECT_EQ(m.pauses.size(), 1u);
}

TEST_F(ProfileTest, WindowsLineEndingsAndTabs) {
  // The carriage return has to count as blank space; kept as part of the value, it would turn the
  // count into a bad number. A tab separates like a space, and a comment may follow the values.
  ASSERT_TRUE(emulated::loadProfileText("processors\t2\r\nmsr 1\t0x2 # c\r\n", "crlf", m, nullptr));
  EXPECT_EQ(m.processors.size(), 2u);
  EXPECT_EQ(m.msrs.at(1), 2u);
}

// A profile text with a mistake in it and the message it must produce. The comparison is exact, so
// changing the wording of a message means changing its row.
struct BadCase {
  const char* text;
  const char* error;  // the whole message
};

class MalformedProfileTest : public EmulatedTest, public ::testing::WithParamInterface<BadCase> {};

TEST_P(MalformedProfileTest, IsRefusedWithFileAndLine) {
  // A witness set before the load: a loader that cleared the machine first and found the mistake
  // later would lose it.
  m.msrs[9] = 9;
  std::string error;
  EXPECT_FALSE(emulated::loadProfileText(GetParam().text, "bad.profile", m, &error));
  EXPECT_EQ(error, GetParam().error);
  EXPECT_EQ(m.msrs.at(9), 9u) << "a refused profile changes nothing";
}

// Rules that the rows pin down: a check across lines blames the line of the mask at fault, even
// when the line it conflicts with comes later. Duplicates are compared by value, so `cpuid 0x1`
// repeats `cpuid 1` and offset 136 repeats 0x88. A number that fits 64 bits but not its field is
// out of range (0x100000000 for a mask), while one beyond 64 bits, such as 18446744073709551616,
// is a bad number. Without a `processors` line the count is 1, so cpuid@2 is refused.
INSTANTIATE_TEST_SUITE_P(
    Lines, MalformedProfileTest,
    ::testing::Values(
        BadCase{"# c\nprocessor 2\n", "bad.profile:2: unknown keyword 'processor'"},
        BadCase{"processors\n", "bad.profile:1: 'processors' takes 1 value: processors COUNT"},
        BadCase{"processors 2 3\n", "bad.profile:1: 'processors' takes 1 value: processors COUNT"},
        BadCase{"processors two\n", "bad.profile:1: bad number 'two' for processor count"},
        BadCase{"processors 0\n", "bad.profile:1: processor count must be 1 to 32"},
        BadCase{"processors 33\n",
                "bad.profile:1: processor count '33' is out of range (at most 32)"},
        BadCase{"processors 1\nprocessors 2\n",
                "bad.profile:2: duplicate 'processors' (first on line 1)"},
        BadCase{"process-mask 0\n", "bad.profile:1: process-mask must not be 0"},
        BadCase{"system-mask 0x100000000\n",
                "bad.profile:1: mask '0x100000000' is out of range (at most 4294967295)"},
        BadCase{"process-mask 0x7\nsystem-mask 0x3\n",
                "bad.profile:1: process-mask is not within system-mask"},
        BadCase{"processors 1\nprocess-mask 0x3\n",
                "bad.profile:2: process-mask names processors beyond the 1 of the profile"},
        BadCase{"system-mask 0x6\nprocessors 2\n",
                "bad.profile:1: system-mask names processors beyond the 2 of the profile"},
        BadCase{"\n\ncpuid 1 2 3 4\n",
                "bad.profile:3: 'cpuid' takes 5 values: cpuid LEAF EAX EBX ECX EDX"},
        BadCase{"cpuid 1 2 3 4 0x1FFFFFFFF\n",
                "bad.profile:1: EDX '0x1FFFFFFFF' is out of range (at most 4294967295)"},
        BadCase{"cpuid 1 2 3 4 -5\n", "bad.profile:1: bad number '-5' for EDX"},
        BadCase{"cpuid 1 0x 0 0 0\n", "bad.profile:1: bad number '0x' for EAX"},
        BadCase{"cpuid 1 0xG 0 0 0\n", "bad.profile:1: bad number '0xG' for EAX"},
        BadCase{"cpuid 12a 0 0 0 0\n", "bad.profile:1: bad number '12a' for LEAF"},
        BadCase{"cpuid 1 0 0 0 0\ncpuid 0x1 1 1 1 1\n",
                "bad.profile:2: duplicate 'cpuid 1' (first on line 1)"},
        BadCase{"processors 2\ncpuid@3 1 0 0 0 0\n",
                "bad.profile:2: processor 3 is out of range (the profile has 2)"},
        BadCase{"cpuid@2 1 0 0 0 0\n",
                "bad.profile:1: processor 2 is out of range (the profile has 1)"},
        BadCase{"cpuid@0 1 0 0 0 0\n",
                "bad.profile:1: processor number 0 is out of range (1 to 32)"},
        BadCase{"cpuid@x 1 0 0 0 0\n", "bad.profile:1: bad processor number 'x' in 'cpuid@x'"},
        BadCase{"cpuid@1 1 0 0 0\n",
                "bad.profile:1: 'cpuid@1' takes 5 values: cpuid@N LEAF EAX EBX ECX EDX"},
        BadCase{"cpuid-fault\n", "bad.profile:1: 'cpuid-fault' takes 1 value: cpuid-fault LEAF"},
        BadCase{"no-cpuid now\n", "bad.profile:1: 'no-cpuid' takes 0 values: no-cpuid"},
        BadCase{"msr 0xC0010042\n", "bad.profile:1: 'msr' takes 2 values: msr INDEX VALUE"},
        BadCase{"msr 0x100000000 1\n",
                "bad.profile:1: MSR index '0x100000000' is out of range (at most 4294967295)"},
        BadCase{"msr 1 0x10000000000000000\n",
                "bad.profile:1: bad number '0x10000000000000000' for MSR value"},
        BadCase{"msr 1 18446744073709551616\n",
                "bad.profile:1: bad number '18446744073709551616' for MSR value"},
        BadCase{"pci 256 0 0 0 0\n", "bad.profile:1: bus '256' is out of range (at most 255)"},
        BadCase{"pci 0 32 0 0 0\n", "bad.profile:1: device '32' is out of range (at most 31)"},
        BadCase{"pci 0 24 8 0 0\n", "bad.profile:1: function '8' is out of range (at most 7)"},
        BadCase{"pci 0 24 0 0x100 0\n",
                "bad.profile:1: offset '0x100' is out of range (at most 255)"},
        BadCase{"pci 0 24 0 0x88 0x100000000\n",
                "bad.profile:1: register value '0x100000000' is out of range (at most 4294967295)"},
        BadCase{"pci 0 24 0 0x88\n",
                "bad.profile:1: 'pci' takes 5 values: pci BUS DEVICE FUNCTION OFFSET VALUE"},
        BadCase{"pci 0 24 0 0x88 1\npci 0 24 0 136 2\n",
                "bad.profile:2: duplicate 'pci 0 24 0 136' (first on line 1)"},
        BadCase{"driver\n",
                "bad.profile:1: 'driver' takes 1 value: driver present|absent|unopenable"},
        BadCase{"driver missing\n",
                "bad.profile:1: driver state 'missing' is not present, absent or unopenable"},
        BadCase{"stale-interface\n",
                "bad.profile:1: 'stale-interface' takes 1 value: stale-interface INSTANCE"},
        BadCase{"driver present\ndriver absent\n",
                "bad.profile:2: duplicate 'driver' (first on line 1)"}));

// The macro has to expand to a string literal, because it is joined to the next one simply by
// standing beside it.
std::string exampleDir() { return EZR_EMULATED_TEST_DIR "/profiles"; }

TEST_F(ProfileTest, LoadsAFile) {
  std::string error;
  ASSERT_TRUE(emulated::loadProfileFile(exampleDir() + "/two_cores.profile", m, &error)) << error;
  EXPECT_EQ(m.processors.size(), 2u);
  // The masks differ: the machine has two processors (0x3), but the process may use just the first
  // (0x1).
  EXPECT_EQ(m.processMask, 0x1u);
  EXPECT_EQ(m.systemMask, 0x3u);
  EXPECT_EQ(m.processors[0].cpuid.leaves.at(0).ebx, 0x656D6F53u);
  EXPECT_EQ(m.processors[1].cpuid.leaves.at(1).eax, 0x00020F33u);
  EXPECT_EQ(m.driver, emulated::DriverState::unopenable);
}

TEST_F(ProfileTest, AMissingFileIsAnError) {
  std::string error;
  EXPECT_FALSE(emulated::loadProfileFile("/nonexistent/x.profile", m, &error));
  // The message has no line number, as the failure comes before any line is read.
  EXPECT_EQ(error, "/nonexistent/x.profile: cannot read the profile");
}

TEST_F(ProfileTest, ErrorsNameTheFile) {
  std::string error;
  // A file that can be read but is no profile, reached by going up from the example directory.
  // What it says first wrong depends on its content, so the test looks at the start of the message
  // alone.
  const std::string path = exampleDir() + "/../CMakeLists.txt";
  EXPECT_FALSE(emulated::loadProfileFile(path, m, &error));
  // Searching backwards from position 0 can match nowhere but at the start, so 0 means that the
  // message begins with the path and a colon.
  EXPECT_EQ(error.rfind(path + ":", 0), 0u) << error;
}

// Points the profile lookup at the test's own examples. The environment belongs to the whole
// process, so the variable has to go again in TearDown: the test of the named profiles further
// down expects the project's own directory.
class ProfileDirectoryTest : public EmulatedTest {
 protected:
  void SetUp() override {
    EmulatedTest::SetUp();
    // The final 1 replaces a value that the variable may already have.
    setenv("EZR_PROFILE_DIR", exampleDir().c_str(), 1);
  }
  void TearDown() override {
    unsetenv("EZR_PROFILE_DIR");
    EmulatedTest::TearDown();
  }
};

TEST_F(ProfileDirectoryTest, ListsDescribesAndLoadsByName) {
  EXPECT_EQ(emulated::profileDirectory(), exampleDir());
  // Names come without their extension and in alphabetical order; the comparison also fails if a
  // profile is added to the directory without being listed here.
  EXPECT_EQ(emulated::listProfiles(), (std::vector<std::string>{"bare", "two_cores"}));
  EXPECT_EQ(emulated::profilePath("bare"), exampleDir() + "/bare.profile");
  EXPECT_EQ(emulated::profileDescription("two_cores"),
            "Test machine: two cores, the second restricted away, an unopenable driver");
  EXPECT_EQ(emulated::profileDescription("bare"), "A machine without CPUID and without the driver");
  // An unknown name gives an empty description, not an error, so a caller cannot tell it from a
  // profile that describes nothing.
  EXPECT_EQ(emulated::profileDescription("nonexistent"), "");
  std::string error;
  ASSERT_TRUE(emulated::loadProfile("bare", m, &error)) << error;
  EXPECT_FALSE(m.cpuidPresent);
  EXPECT_EQ(m.driver, emulated::DriverState::absent);
}

// The named profiles of the project (written elsewhere) all load and say
// what they are.
TEST_F(ProfileTest, EveryNamedProfileLoadsAndHasADescription) {
  // Holds while the environment variable is not set, which makes the lookup fall back to the
  // project's directory.
  EXPECT_NE(emulated::profileDirectory().find("platform/emulated/profiles"), std::string::npos);
  for (const std::string& name : emulated::listProfiles()) {
    std::string error;
    // A machine of its own for each profile keeps the loads apart from one another and from the
    // shared machine.
    emulated::Machine local;
    EXPECT_TRUE(emulated::loadProfile(name, local, &error)) << error;
    EXPECT_FALSE(emulated::profileDescription(name).empty()) << name;
  }
}

// What a run under Wine in a driver prefix can give the real program: the
// processor and registers of any profile, but neither its CPUID availability
// test nor a driver that is missing or refuses the open.
TEST(UnderWine, NamesWhatARunUnderWineCannotGive) {
  struct Case {
    const char* what;
    const char* text;
    const char* why;  // a part of the reason; "" when a run can give it all
  };
  // The order of the reasons matters in the row that lacks both CPUID and the driver: the answer
  // must mention the CPUID test.
  const Case cases[] = {
      {"a Tarvo with its registers",
       "cpuid 0 1 2 3 4\nmsr 0xC0010042 0x8\ncpuid-fault 0x80000005\n", ""},
      {"two processors, the process on the second", "processors 2\nprocess-mask 0x2\n", ""},
      {"a stale interface beside the driver's", "stale-interface 0001\n", ""},
      {"no CPUID", "no-cpuid\n", "flags-register toggle"},
      {"no CPUID and no driver", "no-cpuid\ndriver absent\n", "flags-register toggle"},
      {"no driver", "driver absent\n", "prefix of another kind"},
      {"a driver that refuses the open", "driver unopenable\n", "cannot refuse"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The description is all that the check needs, so nothing is loaded into a machine here.
    machine_profile::ProfileDescription profile;
    std::string error;
    ASSERT_TRUE(machine_profile::parseProfile(c.text, "case", &profile, &error)) << error;
    const std::string why = machine_profile::whyNotUnderWine(profile);
    // An empty part would be found in any string, so the cases that expect no reason need the
    // strict comparison instead of the search.
    if (*c.why == '\0') {
      EXPECT_EQ(why, "");
    } else {
      EXPECT_NE(why.find(c.why), std::string::npos) << why;
    }
  }
}

}  // namespace
