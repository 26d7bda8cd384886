// The simulator as its users run it: a separate process with options, frames
// written as PNG files, exit statuses.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <png.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "lcd/drawing.h"
#include "lcd/images.h"
#include "tests/lcdclient/modules/null_slot_modules.h"
#include "tests/support/frame_reader.h"

namespace fs = std::filesystem;
using ::testing::HasSubstr;

namespace {

struct SimRun {
  // Stays -1 unless the command ended by a normal exit.
  int status = -1;
  std::string out;
  std::string err;
};

// Runs the simulator through the shell and waits for it, then collects its exit status and both
// output streams. The directory name carries the process id, so test processes running side by
// side keep their files apart. It is removed before returning, so the next call starts with an
// empty one.
SimRun runSim(const std::string& arguments) {
  const fs::path dir = fs::temp_directory_path() / ("lcd-sim-test-" + std::to_string(getpid()));
  fs::create_directories(dir);
  const std::string out = (dir / "out").string();
  const std::string err = (dir / "err").string();
  // The shell splits the arguments at spaces, which lets a test pass several options in one
  // string. Standard input is /dev/null, so a prompt for the enter key meets end of file instead
  // of blocking the test.
  const std::string command =
      std::string(LCD_SIM_PATH) + " " + arguments + " >" + out + " 2>" + err + " </dev/null";
  const int raw = std::system(command.c_str());
  SimRun run;
  // std::system returns a wait status, not an exit code, so it has to be unpacked first.
  run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  std::ifstream o(out), e(err);
  std::stringstream so, se;
  so << o.rdbuf();
  se << e.rdbuf();
  run.out = so.str();
  run.err = se.str();
  fs::remove_all(dir);
  return run;
}

struct Png {
  int width = 0, height = 0;
  std::vector<std::uint8_t> pixels;
};

// Decodes a file to one gray byte per pixel, row after row without padding. A file that cannot be
// opened or decoded gives an empty 0 x 0 image.
Png readPng(const fs::path& path) {
  Png image;
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&png, path.c_str())) return image;
  // Must be set before PNG_IMAGE_SIZE, which works out the buffer size from the format.
  png.format = PNG_FORMAT_GRAY;
  image.width = static_cast<int>(png.width);
  image.height = static_cast<int>(png.height);
  image.pixels.resize(PNG_IMAGE_SIZE(png));
  // A failed read may have filled part of the buffer, so the whole image is dropped.
  if (!png_image_finish_read(&png, nullptr, image.pixels.data(), 0, nullptr)) image = Png{};
  return image;
}

// Only an unscaled 160 x 43 image is copied; any other size leaves the frame all zero.
LcdFrame toFrame(const Png& png) {
  LcdFrame frame{};
  if (png.width == 160 && png.height == 43)
    std::copy(png.pixels.begin(), png.pixels.end(), frame.begin());
  return frame;
}

// What the title screen draws.
LcdFrame titleFrame() {
  LcdFrame title{};
  copyImage(title, titleImage);
  drawText("System Info", 35, 30, title);
  drawText("<", 35, 110, title);
  drawText(">", 35, 140, title);
  return title;
}

// Gives each test its own output path for frames. SetUp clears what an earlier run left but does
// not create the directory, so the simulator has to.
class SimulatorFrames : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("lcd-sim-frames-" + std::to_string(getpid()));
    fs::remove_all(dir);
  }
  void TearDown() override { fs::remove_all(dir); }

  // Reads frames.tsv into pairs of milliseconds and file name, and checks that the first column
  // counts 1, 2, 3 without a gap. A missing file gives no rows, so a caller has to check what it
  // got.
  std::vector<std::pair<std::uint64_t, std::string>> index() const {
    std::vector<std::pair<std::uint64_t, std::string>> rows;
    std::ifstream in(dir / "frames.tsv");
    std::string line;
    std::uint64_t expected = 1;
    while (std::getline(in, line)) {
      std::istringstream fields(line);
      std::uint64_t n = 0, ms = 0;
      std::string file;
      fields >> n >> ms >> file;
      EXPECT_EQ(n, expected++);
      rows.emplace_back(ms, file);
    }
    return rows;
  }

  fs::path dir;
};

// Virtual time makes the spacing exact: each frame's stamp must be 100 ms after the one before.
// The first frame has no predecessor, so only its picture is checked.
TEST_F(SimulatorFrames, AHeadlessRunWritesTheTitleFramesAsDrawn) {
  const SimRun run =
      runSim("--headless --virtual-time --until-frames 3 --frames-out " + dir.string());
  ASSERT_EQ(run.status, 0) << run.err;
  const auto rows = index();
  ASSERT_EQ(rows.size(), 3u);
  const LcdFrame title = titleFrame();
  std::uint64_t previous = 0;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const Png png = readPng(dir / rows[i].second);
    ASSERT_EQ(png.width, 160);
    ASSERT_EQ(png.height, 43);
    EXPECT_TRUE(toFrame(png) == title) << rows[i].second;
    if (i > 0) {
      EXPECT_EQ(rows[i].first - previous, 100u);
    }
    previous = rows[i].first;
  }
}

// At scale 3 a 160 x 43 frame becomes 480 x 129, and each source pixel fills a 3 x 3 block. The
// last output pixel, x 479 and y 128, must therefore equal column 159 of row 42.
TEST_F(SimulatorFrames, ScaledFramesEnlargeEachPixel) {
  const SimRun run =
      runSim("--headless --virtual-time --until-frames 1 --scale 3 --frames-out " + dir.string());
  ASSERT_EQ(run.status, 0) << run.err;
  const Png png = readPng(dir / "000001.png");
  ASSERT_EQ(png.width, 480);
  ASSERT_EQ(png.height, 129);
  const LcdFrame title = titleFrame();
  for (int y = 0; y < 129; ++y) {
    for (int x = 0; x < 480; ++x) {
      ASSERT_EQ(png.pixels[y * 480 + x], title[(y / 3) * 160 + x / 3]) << x << "," << y;
    }
  }
}

// The script sets button value 8 at 1000 and 3000 ms and returns it to 0 after 100 ms. Each press
// should move on by one screen, so two presses show three screens.
TEST_F(SimulatorFrames, TheButtonScriptPagesThroughTheRing) {
  const SimRun run = runSim(
      "--headless --virtual-time --buttons 8@1000,0@1100,8@3000,0@3100 --duration 6000 "
      "--frames-out " +
      dir.string());
  ASSERT_EQ(run.status, 0) << run.err;
  std::vector<std::string> order;
  for (const auto& [ms, file] : index()) {
    const LcdFrame frame = toFrame(readPng(dir / file));
    // A screen is recognised by one text at a fixed cell. A frame that shows none of them stays
    // "?", enters the order and fails the final comparison.
    std::string screen = "?";
    if (readText(frame, 35, 30, 11) == "System Info") screen = "title";
    if (readText(frame, 15, 45, 2) == "L1") screen = "processor";
    if (readText(frame, 2, 45, 9) == "CORE Freq") screen = "clocks";
    // Repeated frames of one screen collapse into one entry, so the test does not depend on how
    // many frames each screen lasts.
    if (order.empty() || order.back() != screen) order.push_back(screen);
    EXPECT_LT(ms, 6000u);
  }
  EXPECT_EQ(order, (std::vector<std::string>{"title", "processor", "clocks"}));
}

// A refused processor still ends with status 0, so the refusal can be told only from the text on
// standard output.
TEST(Simulator, ARefusedStartPrintsTheMessageBoxAndEndsLikeTheProgram) {
  const SimRun run = runSim("--headless --virtual-time --profile other-vendor");
  EXPECT_EQ(run.status, 0);
  EXPECT_THAT(run.out, HasSubstr("EZR LCD Keyboard Applet: EZR LCD Keyboard Applet requires an "
                                 "EZR Tarvo family processor or better."));
}

// Unlike a refused processor, this failure ends with status 1 and prompts for enter, which the
// empty standard input answers with end of file.
TEST(Simulator, WithoutAManagerTheStartFailureIsReported) {
  const SimRun run = runSim("--headless --virtual-time --no-lcd-manager");
  EXPECT_EQ(run.status, 1);
  EXPECT_THAT(run.out, HasSubstr("kxLcdInit: error 0x000006ba occurred:"));
  EXPECT_THAT(run.out, HasSubstr("press enter to exit"));
}

TEST(Simulator, RunsTheAppletAgainstAnotherManagerModule) {
  // A module that accepts every call: the applet runs until the duration.
  const SimRun accepted = runSim(std::string("--headless --virtual-time --duration 2000 ") +
                                 "--lcd-manager " + LCD_PROBE_MODULE_PATH);
  EXPECT_EQ(accepted.status, 0) << accepted.err;
  EXPECT_EQ(accepted.out, "");
  // One without "GetInterface" cannot be the manager.
  const SimRun refused =
      runSim(std::string("--headless --virtual-time --lcd-manager ") + LCD_NO_ENTRY_MODULE_PATH);
  // The same status and error code as with no manager at all.
  EXPECT_EQ(refused.status, 1);
  EXPECT_THAT(refused.out, HasSubstr("kxLcdInit: error 0x000006ba occurred:"));
}

// Runs the simulator once for each of the nine listed slots, with the module path that
// kNullSlotModulePaths holds at that index. The trace adds the slot number to a failure message.
TEST(Simulator, AManagerTableWithAnEmptyCalledSlotIsAFailedStart) {
  for (int slot : {0, 1, 3, 4, 5, 6, 7, 8, 9}) {
    SCOPED_TRACE("slot " + std::to_string(slot));
    const SimRun run = runSim(std::string("--headless --virtual-time --duration 2000 ") +
                              "--lcd-manager " + kNullSlotModulePaths[slot]);
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_THAT(run.out, HasSubstr("kxLcdInit: error 0x000006ba occurred:"));
    EXPECT_THAT(run.out, HasSubstr("press enter to exit"));
  }
  // Slot 2 is never called: its empty entry does not stop the applet.
  const SimRun run = runSim(std::string("--headless --virtual-time --duration 2000 ") +
                            "--lcd-manager " + kNullSlotModulePaths[2]);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "");
}

// Looks for each name as a substring, so extra profiles or another order do not fail the test.
TEST(Simulator, ListsItsProfiles) {
  const SimRun run = runSim("--list-profiles");
  EXPECT_EQ(run.status, 0);
  for (const char* name : {"tarvo-mobile-rev6", "tarvo-sff-rev5", "tarvo-desktop", "tarvo-z2",
                           "tarvo-nolongmode", "later-family", "other-vendor", "no-cpuid"}) {
    EXPECT_THAT(run.out, HasSubstr(name));
  }
}

// The cases cover an unknown option, missing and malformed values, numbers out of range, an
// unknown profile and an unreadable file. Exactly one newline on standard error means one complete
// line and nothing after it.
TEST(Simulator, RefusesBadOptionsWithOneLineAndStatusTwo) {
  const char* bad[] = {"--bogus",           "--buttons 8",
                       "--buttons x@1",     "--duration",
                       "--duration -5",     "--scale 0",
                       "--refresh-ms many", "--profile nothing",
                       "--until-frames 0",  "--profile-file /nonexistent/file"};
  for (const char* arguments : bad) {
    SCOPED_TRACE(arguments);
    const SimRun run = runSim(std::string("--headless --virtual-time ") + arguments);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
  }
}

TEST(Simulator, RefusesAMalformedProfileNamingFileAndLine) {
  const fs::path file =
      fs::temp_directory_path() / ("bad-" + std::to_string(getpid()) + ".profile");
  std::ofstream(file) << "# a profile\nprocessors 1\nmsr 0xC0010042\n";
  const SimRun run = runSim("--headless --profile-file " + file.string());
  fs::remove(file);
  EXPECT_EQ(run.status, 2);
  EXPECT_THAT(run.err, HasSubstr(file.string() + ":3:"));
}

}  // namespace
