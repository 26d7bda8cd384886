// What the LCD manager emulator keeps of a long run: a program that loads the module on its
// own (the Windows program under Wine, for days in a live view) leaves it with only its latest
// records in memory, while the log and the frame folder get every call and every frame; a host
// that resets it keeps everything, as the tests that read the records need.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "contracts/lcd_abi.h"
#include "standins/lcd_manager/emulator_control.h"
#include "tests/support/lcd_emulator_fixture.h"

namespace {

namespace fs = std::filesystem;
using lcd_abi::Slot;
using lcd_emulator::Control;

// A module of its own: a copy of the emulator at another path is loaded anew, with an
// emulator that nothing in this process has touched. The copy lies beside the module (a
// temporary folder may not allow programs to be mapped from it) and goes once loaded. Never
// unloaded: the emulator lives as long as its module.
struct FreshModule {
  Control* control = nullptr;
  lcd_abi::GetInterfaceFn getInterface = nullptr;
};

FreshModule loadCopy(const std::string& name) {
  const fs::path copy = fs::path(lcd_emulator_test::lcdEmulatorPath()).parent_path() /
                        (name + "-" + std::to_string(getpid()) + ".so");
  fs::copy_file(lcd_emulator_test::lcdEmulatorPath(), copy, fs::copy_options::overwrite_existing);
  void* module = dlopen(copy.c_str(), RTLD_NOW | RTLD_LOCAL);
  fs::remove(copy);
  FreshModule fresh;
  if (module == nullptr) {
    ADD_FAILURE() << dlerror();
    return fresh;
  }
  fresh.control = reinterpret_cast<lcd_emulator::ControlEntryFn>(
      dlsym(module, lcd_emulator::kControlEntryName))();
  fresh.getInterface =
      reinterpret_cast<lcd_abi::GetInterfaceFn>(dlsym(module, lcd_abi::kGetInterfaceName));
  return fresh;
}

// The variables a run under Wine sets, for the one GetInterface call of the module.
class RunVariables {
 public:
  explicit RunVariables(const fs::path& dir) {
    setenv("EZR_LCD_EMU_LOG", (dir / "calls.log").c_str(), 1);
    setenv("EZR_LCD_EMU_FRAMES", (dir / "frames").c_str(), 1);
    setenv("EZR_LCD_EMU_FRAME_TIMES", (dir / "times.tsv").c_str(), 1);
    setenv("EZR_LCD_EMU_REFRESH_MS", "0", 1);  // no pacing: the frames come at once
  }
  ~RunVariables() {
    unsetenv("EZR_LCD_EMU_LOG");
    unsetenv("EZR_LCD_EMU_FRAMES");
    unsetenv("EZR_LCD_EMU_FRAME_TIMES");
    unsetenv("EZR_LCD_EMU_REFRESH_MS");
  }
  RunVariables(const RunVariables&) = delete;
  RunVariables& operator=(const RunVariables&) = delete;
};

std::vector<std::string> linesOf(const fs::path& file) {
  std::ifstream in(file);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

lcd_abi::LcdFrameRecord frameNumbered(std::size_t n) {
  lcd_abi::LcdFrameRecord frame{};
  frame.format = 1;
  for (std::size_t i = 0; i < lcd_abi::kFrameBytes; ++i)
    frame.pixels[i] = static_cast<std::uint8_t>(n * 31 + i);
  return frame;
}

struct Case {
  const char* what;
  bool hostResets;
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.what; }

class UnhostedRecords : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() /
          ("ezr-unhosted-" + std::to_string(getpid()) + "-" + std::to_string(++runs));
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }

  fs::path dir;
  static inline int runs = 0;
};

// More frames than an unhosted module keeps, and more calls.
constexpr std::size_t kFrames = 200;
constexpr std::size_t kCalls = 4 + 2 * kFrames + 1;  // opening, frame and read, close
static_assert(kFrames > lcd_emulator::kUnhostedFrames && kCalls > lcd_emulator::kUnhostedCalls);

TEST_P(UnhostedRecords, MemoryKeepsItsWindowAndTheFilesEverything) {
  const Case& c = GetParam();
  FreshModule module = loadCopy(std::string("unhosted-emulator-") + c.what);
  ASSERT_NE(module.control, nullptr);
  Control& control = *module.control;
  if (c.hostResets) control.reset();
  const lcd_abi::LcdOperationTable* table = nullptr;
  {
    RunVariables variables(dir);
    table = module.getInterface(1);
  }
  ASSERT_NE(table, nullptr);

  // The applet's opening, then a frame and a button read per refresh, then a close.
  ASSERT_EQ(table->init(), 0u);
  lcd_abi::LcdConnectRecord connect{};
  connect.displayName = "EZR CPU and System Information LCD Display";
  connect.word1 = 1;
  connect.word2 = 1;
  connect.connection = -1;
  ASSERT_EQ(table->connect(&connect), 0u);
  lcd_abi::LcdDeviceInfo info{};
  ASSERT_EQ(table->enumerate(connect.connection, 0, &info), 0u);
  lcd_abi::LcdOpenRecord open{};
  open.connection = connect.connection;
  open.device = -1;
  ASSERT_EQ(table->open(&open), 0u);
  lcd_abi::LcdFrameRecord last{};
  for (std::size_t n = 1; n <= kFrames; ++n) {
    last = frameNumbered(n);
    ASSERT_EQ(table->updateBitmap(open.device, &last, lcd_abi::kUpdateWord), 0u) << "frame " << n;
    std::uint32_t word = 0;
    table->readSoftButtons(open.device, &word);
  }
  ASSERT_EQ(table->close(open.device), 0u);

  const std::size_t keptCalls = c.hostResets ? kCalls : lcd_emulator::kUnhostedCalls;
  const std::size_t keptFrames = c.hostResets ? kFrames : lcd_emulator::kUnhostedFrames;
  EXPECT_EQ(control.callCount(), kCalls);
  EXPECT_EQ(control.frameCount(), kFrames);
  const auto calls = control.calls();
  ASSERT_EQ(calls.size(), keptCalls);
  EXPECT_EQ(calls.back().op, Slot::close) << "the latest calls are the ones kept";
  // Calls 1 to 4 open the display, then odd numbers are frames and even ones reads.
  const std::size_t firstKept = kCalls - keptCalls + 1;
  EXPECT_EQ(calls.front().op, firstKept == 1       ? Slot::init
                              : firstKept % 2 == 1 ? Slot::updateBitmap
                                                   : Slot::readSoftButtons);
  const auto frames = control.frames();
  ASSERT_EQ(frames.size(), keptFrames);
  for (std::size_t i = 0; i < keptFrames; ++i)
    EXPECT_EQ(frames[i].index, kFrames - keptFrames + 1 + i) << "kept frame " << i;
  ASSERT_TRUE(control.lastFrame().has_value());
  EXPECT_EQ(control.lastFrame()->index, kFrames);
  EXPECT_TRUE(std::equal(last.pixels, last.pixels + lcd_abi::kFrameBytes,
                         control.lastFrame()->pixels.begin()));

  // The files record the whole run.
  const auto log = linesOf(dir / "calls.log");
  ASSERT_EQ(log.size(), kCalls);
  EXPECT_EQ(log.front().substr(log.front().find('\t') + 1, 10), "kxLcdInit\t");
  EXPECT_EQ(log.back().substr(log.back().find('\t') + 1, 11), "kxLcdClose\t");
  const auto index = linesOf(dir / "frames" / "frames.tsv");
  ASSERT_EQ(index.size(), kFrames);
  for (std::size_t n = 1; n <= kFrames; ++n)
    EXPECT_EQ(index[n - 1].substr(0, index[n - 1].find('\t')), std::to_string(n));
  EXPECT_TRUE(fs::exists(dir / "frames" / "000001.pgm"));
  EXPECT_TRUE(fs::exists(dir / "frames" / "000200.pgm"));
  // The times alone: index, the emulator's clock, the wall clock in microseconds.
  const auto times = linesOf(dir / "times.tsv");
  ASSERT_EQ(times.size(), kFrames);
  const long long now = std::chrono::duration_cast<std::chrono::microseconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
  long long previous = 0;
  for (std::size_t n = 1; n <= kFrames; ++n) {
    unsigned long long index = 0, ms = 0;
    long long wallUs = 0;
    ASSERT_EQ(std::sscanf(times[n - 1].c_str(), "%llu\t%llu\t%lld", &index, &ms, &wallUs), 3)
        << times[n - 1];
    EXPECT_EQ(index, n);
    EXPECT_GE(wallUs, previous) << "frame " << n;
    EXPECT_LE(wallUs, now) << "frame " << n;
    EXPECT_GT(wallUs, now - 600'000'000LL) << "frame " << n << ": not within ten minutes";
    previous = wallUs;
  }
}

INSTANTIATE_TEST_SUITE_P(Runs, UnhostedRecords,
                         ::testing::Values(Case{"loadedByAProgramOnItsOwn", false},
                                           Case{"resetByAHost", true}),
                         [](const auto& info) { return std::string(info.param.what); });

}  // namespace
