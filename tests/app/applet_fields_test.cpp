// Every field the screens decode from CPUID, a model-specific register or a
// northbridge register, with each bit of its register outside the fields set
// and the field at its edges: the screens show what the field alone says.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>

#include "tests/app/screens.h"
#include "tests/support/applet_runner.h"
#include "tests/support/frame_reader.h"
#include "tests/support/refusal_texts.h"

namespace {

constexpr std::uint32_t kPowerStateMsr = 0xC0010042;
constexpr std::uint32_t kRevisionMsr = 0xC001001E;

// The texts of the processor screen and of the clocks screen.
struct ScreenTexts {
  std::string brand;  // the scroll's first window (19 characters with the badge), trimmed
  std::string cache;
  std::string voltage;
  std::string core;
  std::string memory;
  std::string link;  // as far as the frame shows it
  bool badge = true;

  bool operator==(const ScreenTexts&) const = default;
};

std::ostream& operator<<(std::ostream& out, const ScreenTexts& t) {
  return out << "{\"" << t.brand << "\", \"" << t.cache << "\", \"" << t.voltage << "\", \""
             << t.core << "\", \"" << t.memory << "\", \"" << t.link << "\", "
             << (t.badge ? "badge" : "no badge") << "}";
}

const ScreenTexts kMobileRev6 = {"EZR Tarvo 64 Mobile", "L1 128K & L2 1024K", "Voltage 1.35 V",
                                 "CORE Freq 2200 MHz",  "Mem Freq 333 MHz",   "HT Freq 800 MHz"};
const ScreenTexts kMobileRev4 = {"EZR Tarvo 64 Mobile", "L1 128K & L2 1024K", "Voltage 1.25 V",
                                 "CORE Freq 2000 MHz",  "Mem Freq 166 MHz",   "HT Freq 800 MHz"};
const ScreenTexts kSffRev6 = {"EZR Tarvo 64 Compac", "L1 128K & L2 512K", "Voltage 1.30 V",
                              "CORE Freq 2000 MHz",  "Mem Freq 333 MHz",  "HT Freq 800 MHz"};

ScreenTexts with(ScreenTexts texts, const std::function<void(ScreenTexts&)>& change) {
  change(texts);
  return texts;
}

struct FieldCase {
  const char* name;
  const char* profile;
  std::function<void(emulated::Machine&)> setup;
  ScreenTexts expected;  // all empty: the processor is refused
};

const ScreenTexts kRefused = {"", "", "", "", "", "", false};

void PrintTo(const FieldCase& c, std::ostream* out) { *out << c.name; }

void setLeaf(emulated::Machine& m, std::uint32_t leaf, std::uint32_t platform::CpuidOutput::*reg,
             std::uint32_t value) {
  platform::CpuidOutput out = m.processors[0].cpuid.leaves[leaf];
  out.*reg = value;
  m.setCpuidAll(leaf, out);
}

std::function<void(emulated::Machine&)> leaf(std::uint32_t number,
                                             std::uint32_t platform::CpuidOutput::*reg,
                                             std::uint32_t value) {
  return [=](emulated::Machine& m) { setLeaf(m, number, reg, value); };
}

std::function<void(emulated::Machine&)> msr(std::uint32_t index, std::uint64_t value) {
  return [=](emulated::Machine& m) { m.msrs[index] = value; };
}

std::function<void(emulated::Machine&)> pci(std::uint8_t function, std::uint8_t offset,
                                            std::uint32_t value) {
  return [=](emulated::Machine& m) {
    m.pciConfig[emulated::PciAddress{0, 24, function, offset}] = value;
  };
}

std::function<void(emulated::Machine&)> both(std::function<void(emulated::Machine&)> a,
                                             std::function<void(emulated::Machine&)> b) {
  return [=](emulated::Machine& m) {
    a(m);
    b(m);
  };
}

using platform::CpuidOutput;

// Set: every bit outside bits 27:20 and 11:8 of a signature.
constexpr std::uint32_t kOutsideFamilies = 0xF00FF0FF;
// Of the power state register: outside the current codes (5:0, 37:32) and the
// start and maximum codes (13:8, 21:16).
constexpr std::uint64_t kOutsideCodes = 0xFFFFFFC0'FFC0C0C0ull;
constexpr std::uint64_t codes(std::uint64_t fid, std::uint64_t start, std::uint64_t maximum,
                              std::uint64_t vid) {
  return kOutsideCodes | fid | start << 8 | maximum << 16 | vid << 32;
}
// Of the revision register: outside bits 7:4.
constexpr std::uint64_t revision(std::uint64_t level) {
  return 0xFFFFFFFF'FFFFFF0Full | level << 4;
}

std::vector<FieldCase> fieldCases() {
  return {
      // Leaf 1: the family is the sum of its two fields, and nothing else.
      {"SignatureOutsideTheFamilies", "tarvo-mobile-rev6",
       leaf(1, &CpuidOutput::eax, kOutsideFamilies | 0x00000F00), kMobileRev6},
      {"FamilyAllInTheExtendedField", "tarvo-mobile-rev6",
       leaf(1, &CpuidOutput::eax, kOutsideFamilies | 0x00F00000), kMobileRev6},
      {"ExtendedFamilyTopBitOnly", "tarvo-mobile-rev6",
       leaf(1, &CpuidOutput::eax, kOutsideFamilies | 0x08000F00), kRefused},
      {"FamiliesAtTheirTop", "tarvo-mobile-rev6", leaf(1, &CpuidOutput::eax, 0xFFFFFFFF), kRefused},
      // Leaf 0x80000001: the probe's family for the link line.
      {"ProbedSignatureOutsideTheFamilies", "tarvo-mobile-rev6",
       leaf(0x80000001, &CpuidOutput::eax, kOutsideFamilies | 0x00000F00), kMobileRev6},
      {"ProbedBaseFamilyBelow15", "tarvo-mobile-rev6",
       leaf(0x80000001, &CpuidOutput::eax, kOutsideFamilies | 0x00000E00),
       // The link line is cut at the frame's edge.
       with(kMobileRev6, [](ScreenTexts& t) { t.link = "HT Freq Not support"; })},
      // Brand bits: only the brand-id byte of leaf 1 and bits 11:6 of the
      // extended leaf decide the tenth of a volt.
      {"BrandIdByteZeroAmongOthers", "tarvo-mobile-rev4", leaf(1, &CpuidOutput::ebx, 0xFFFFFF00),
       kMobileRev4},
      {"BrandIdByteAtItsTop", "tarvo-mobile-rev4", leaf(1, &CpuidOutput::ebx, 0x000000FF),
       with(kMobileRev4, [](ScreenTexts& t) { t.voltage = "Voltage 1.35 V"; })},
      {"BrandIdByteTopBitOnly", "tarvo-mobile-rev4", leaf(1, &CpuidOutput::ebx, 0x00000080),
       with(kMobileRev4, [](ScreenTexts& t) { t.voltage = "Voltage 1.35 V"; })},
      {"BrandBitsAmongOthers", "tarvo-mobile-rev4",
       leaf(0x80000001, &CpuidOutput::ebx, 0xFFFFF03F | 0x240), kMobileRev4},
      {"BrandBitsAtTheirTop", "tarvo-mobile-rev4", leaf(0x80000001, &CpuidOutput::ebx, 0xFFFFFFFF),
       with(kMobileRev4, [](ScreenTexts& t) { t.voltage = "Voltage 1.35 V"; })},
      {"BrandBitsAtZero", "tarvo-mobile-rev4", leaf(0x80000001, &CpuidOutput::ebx, 0xFFFFF03F),
       with(kMobileRev4, [](ScreenTexts& t) { t.voltage = "Voltage 1.35 V"; })},
      // Long mode is bit 29 alone.
      {"LongModeAmongEveryFeature", "tarvo-mobile-rev6",
       leaf(0x80000001, &CpuidOutput::edx, 0xFFFFFFFF), kMobileRev6},
      {"NoLongModeAmongEveryOtherFeature", "tarvo-mobile-rev6",
       leaf(0x80000001, &CpuidOutput::edx, 0xDFFFFFFF),
       with(kMobileRev6,
            [](ScreenTexts& t) {
              t.brand = "EZR Tarvo 64 Mobile 3400+";  // 25 characters without the badge
              t.link = "";
              t.badge = false;
            })},
      // Power flags: bits 1 and 2 alone.
      {"PowerFlagsAmongOthers", "tarvo-mobile-rev6",
       leaf(0x80000007, &CpuidOutput::edx, 0xFFFFFFFF), kMobileRev6},
      {"NoFrequencyControlAmongOthers", "tarvo-mobile-rev6",
       leaf(0x80000007, &CpuidOutput::edx, 0xFFFFFFF9),
       with(kMobileRev6,
            [](ScreenTexts& t) {
              t.voltage = "";
              t.core = "CORE Freq 0 MHz";
            })},
      // Cache sizes: the top byte of each L1 half, the top half of the L2 word.
      {"CacheFieldsAmongOthers", "tarvo-mobile-rev6",
       both(both(leaf(0x80000005, &CpuidOutput::ecx, 0x40FFFFFF),
                 leaf(0x80000005, &CpuidOutput::edx, 0x40FFFFFF)),
            leaf(0x80000006, &CpuidOutput::ecx, 0x0400FFFF)),
       kMobileRev6},
      {"CacheFieldsAtZero", "tarvo-mobile-rev6",
       both(both(leaf(0x80000005, &CpuidOutput::ecx, 0x00FFFFFF),
                 leaf(0x80000005, &CpuidOutput::edx, 0x00FFFFFF)),
            leaf(0x80000006, &CpuidOutput::ecx, 0x0000FFFF)),
       with(kMobileRev6, [](ScreenTexts& t) { t.cache = "L1 0K & L2 0K"; })},
      {"CacheFieldsAtTheirTop", "tarvo-mobile-rev6",
       both(both(leaf(0x80000005, &CpuidOutput::ecx, 0xFFFFFFFF),
                 leaf(0x80000005, &CpuidOutput::edx, 0xFFFFFFFF)),
            leaf(0x80000006, &CpuidOutput::ecx, 0xFFFFFFFF)),
       with(kMobileRev6, [](ScreenTexts& t) { t.cache = "L1 510K & L2 65535K"; })},
      // The power state register: four 6-bit codes.
      {"CodesAmongOtherBits", "tarvo-mobile-rev6", msr(kPowerStateMsr, codes(14, 0, 14, 8)),
       kMobileRev6},
      {"CurrentCodesAtZero", "tarvo-mobile-rev6", msr(kPowerStateMsr, codes(0, 0, 14, 0)),
       with(kMobileRev6,
            [](ScreenTexts& t) {
              t.voltage = "Voltage 1.55 V";
              t.core = "CORE Freq 800 MHz";
            })},
      {"CurrentCodesTopBitOnly", "tarvo-mobile-rev6", msr(kPowerStateMsr, codes(32, 0, 14, 32)),
       with(kMobileRev6,
            [](ScreenTexts& t) {
              t.voltage = "Voltage 0.76 V";
              t.core = "CORE Freq 4000 MHz";
            })},
      {"CurrentCodesAtTheirTop", "tarvo-mobile-rev6", msr(kPowerStateMsr, codes(63, 0, 14, 63)),
       with(kMobileRev6,
            [](ScreenTexts& t) {
              t.voltage = "Voltage 0.38 V";
              t.core = "CORE Freq -200 MHz";
            })},
      // Equal start and maximum codes among other bits, without the voltage
      // flag: small form factor only while both codes read alike.
      {"EqualCodesAmongOtherBits", "tarvo-sff-rev6",
       both(leaf(0x80000007, &CpuidOutput::edx, 0xFFFFFFFB),
            msr(kPowerStateMsr, codes(12, 12, 12, 10))),
       kSffRev6},
      {"EqualCodesAtTheirTop", "tarvo-sff-rev6",
       both(leaf(0x80000007, &CpuidOutput::edx, 0xFFFFFFFB),
            msr(kPowerStateMsr, codes(12, 63, 63, 10))),
       kSffRev6},
      // The revision level: bits 7:4 of the revision register.
      {"RevisionAmongOtherBits", "tarvo-mobile-rev4", msr(kRevisionMsr, revision(4)), kMobileRev4},
      {"RevisionAtZero", "tarvo-mobile-rev4", msr(kRevisionMsr, revision(0)), kMobileRev4},
      {"RevisionTopBitOnly", "tarvo-mobile-rev6", msr(kRevisionMsr, revision(8)), kMobileRev6},
      {"RevisionAtItsTop", "tarvo-mobile-rev6", msr(kRevisionMsr, revision(15)), kMobileRev6},
      // The memory clock: bits 2:0 from revision level 5 on, bits 23:20 before.
      {"MemoryCodeAmongOtherBits", "tarvo-mobile-rev6", pci(2, 0x94, 0xFFFFFFFA), kMobileRev6},
      {"MemoryCodeAtZero", "tarvo-mobile-rev6", pci(2, 0x94, 0xFFFFFFF8),
       with(kMobileRev6, [](ScreenTexts& t) { t.memory = "Mem Freq 200 MHz"; })},
      {"MemoryCodeTopBitOnly", "tarvo-mobile-rev6", pci(2, 0x94, 0xFFFFFFFC),
       with(kMobileRev6, [](ScreenTexts& t) { t.memory = "Mem Freq reserved"; })},
      {"EarlyMemoryCodeAmongOtherBits", "tarvo-mobile-rev4", pci(2, 0x94, 0xFF5FFFFF), kMobileRev4},
      {"EarlyMemoryCodeAtZero", "tarvo-mobile-rev4", pci(2, 0x94, 0xFF0FFFFF),
       with(kMobileRev4, [](ScreenTexts& t) { t.memory = "Mem Freq 100 MHz"; })},
      {"EarlyMemoryCodeTopBitOnly", "tarvo-mobile-rev4", pci(2, 0x94, 0xFF8FFFFF),
       with(kMobileRev4, [](ScreenTexts& t) { t.memory = "Mem Freq 216.66 MHz"; })},
      // The link frequency: bits 11:8.
      {"LinkCodeAmongOtherBits", "tarvo-mobile-rev6", pci(0, 0x88, 0xFFFFF5FF), kMobileRev6},
      {"LinkCodeAtZero", "tarvo-mobile-rev6", pci(0, 0x88, 0xFFFFF0FF),
       with(kMobileRev6, [](ScreenTexts& t) { t.link = "HT Freq 200 MHz"; })},
      {"LinkCodeAtItsTop", "tarvo-mobile-rev6", pci(0, 0x88, 0xFFFFFFFF),
       with(kMobileRev6, [](ScreenTexts& t) { t.link = "HT Freq 100 MHz"; })},
  };
}

// The first processor and clocks frames of a walk title -> processor -> clocks.
ScreenTexts shownTexts(const AppletRecord& run) {
  ScreenTexts shown;
  const lcd_emulator::FrameCapture* processor = nullptr;
  const lcd_emulator::FrameCapture* clocks = nullptr;
  for (const auto& f : run.frames) {
    const ShownScreen screen = screenOf(toFrame(f));
    if (screen == ShownScreen::processor && processor == nullptr) processor = &f;
    if (screen == ShownScreen::clocks && clocks == nullptr) clocks = &f;
  }
  if (processor == nullptr || clocks == nullptr) {
    ADD_FAILURE() << "the walk did not reach both information screens";
    return shown;
  }
  const LcdFrame pf = toFrame(*processor);
  const LcdFrame cf = toFrame(*clocks);
  shown.badge = readText(pf, 15, 45, 3) == "L1";
  const int x = shown.badge ? 45 : 5;
  shown.brand = readText(pf, 2, x, shown.badge ? 19 : 25);
  shown.cache = readText(pf, 15, x, 30);
  shown.voltage = readText(pf, 28, x, 30);
  shown.core = readText(cf, 2, x, 30);
  shown.memory = readText(cf, 15, x, 30);
  shown.link = readText(cf, 28, x, 30);
  return shown;
}

class RegisterFields : public ::testing::TestWithParam<FieldCase> {};

TEST_P(RegisterFields, ShowWhatTheFieldAloneSays) {
  const FieldCase& c = GetParam();
  AppletScenario scenario;
  scenario.profile = c.profile;
  scenario.machineSetup = c.setup;
  scenario.buttons = {{8, 250}, {0, 350}, {8, 2000}, {0, 2100}};
  scenario.untilMs = 3000;
  const AppletRecord run = runAppletScenario(scenario);
  if (c.expected == kRefused) {
    EXPECT_FALSE(run.stopped);
    EXPECT_EQ(run.exitStatus, 0);
    ASSERT_EQ(run.messageBoxes.size(), 1u);
    EXPECT_EQ(run.messageBoxes[0].text, refusal_texts::kProcessor);
    EXPECT_TRUE(run.frames.empty());
    return;
  }
  ASSERT_TRUE(run.stopped) << "status " << run.exitStatus;
  EXPECT_TRUE(run.messageBoxes.empty());
  EXPECT_EQ(shownTexts(run), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Fields, RegisterFields, ::testing::ValuesIn(fieldCases()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
