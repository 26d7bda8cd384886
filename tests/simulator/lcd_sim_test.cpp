// The simulator as its users run it: a separate process with options, frames
// written as PNG files, exit statuses.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <png.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <sstream>

#include "lcd/drawing.h"
#include "lcd/images.h"
#include "tests/lcdclient/modules/null_slot_modules.h"
#include "tests/simulator/apng_reader.h"
#include "tests/support/frame_reader.h"

namespace fs = std::filesystem;
using ::testing::HasSubstr;

namespace {

// The status stays -1, which no exit status can be, when the command did not exit normally.
struct SimRun {
  int status = -1;
  std::string out;
  std::string err;
};

// Runs the simulator through the shell and waits for it. Output goes to files, so the simulator
// never sees a terminal here, and input comes from /dev/null, so a prompt such as "press enter to
// exit" meets end of file instead of hanging the test. Arguments are pasted in unquoted and split
// by the shell.
SimRun runSim(const std::string& arguments) {
  const fs::path dir = fs::temp_directory_path() / ("lcd-sim-test-" + std::to_string(getpid()));
  fs::create_directories(dir);
  const std::string out = (dir / "out").string();
  const std::string err = (dir / "err").string();
  const std::string command =
      std::string(LCD_SIM_PATH) + " " + arguments + " >" + out + " 2>" + err + " </dev/null";
  const int raw = std::system(command.c_str());
  SimRun run;
  run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  std::ifstream o(out), e(err);
  std::stringstream so, se;
  so << o.rdbuf();
  se << e.rdbuf();
  run.out = so.str();
  run.err = se.str();
  // The streams have been copied into strings by now, so the folder can go.
  fs::remove_all(dir);
  return run;
}

// One grey byte per pixel, row after row. A file that could not be read leaves 0 x 0 and no
// pixels.
struct Png {
  int width = 0, height = 0;
  std::vector<std::uint8_t> pixels;
};

// Reads with libpng's simplified interface, which converts the file to 8-bit grey whatever it
// holds. Failure is shown by a 0 x 0 image, so callers check the size before they use the pixels.
Png readPng(const fs::path& path) {
  Png image;
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&png, path.c_str())) return image;
  png.format = PNG_FORMAT_GRAY;
  image.width = static_cast<int>(png.width);
  image.height = static_cast<int>(png.height);
  // PNG_IMAGE_SIZE depends on the format, so the format has to be set before this line.
  image.pixels.resize(PNG_IMAGE_SIZE(png));
  if (!png_image_finish_read(&png, nullptr, image.pixels.data(), 0, nullptr)) image = Png{};
  return image;
}

// An image of another size gives a frame of zeros. The size check also keeps the copy from running
// past the end of the frame.
LcdFrame toFrame(const Png& png) {
  LcdFrame frame{};
  if (png.width == 160 && png.height == 43)
    std::copy(png.pixels.begin(), png.pixels.end(), frame.begin());
  return frame;
}

// What the title screen draws.
LcdFrame titleFrame() {
  LcdFrame title{};
  // The texts are drawn over the image, so the image goes in first. The numbers are row, then
  // column, as in the readText calls of screenOf.
  copyImage(title, titleImage);
  drawText("System Info", 35, 30, title);
  drawText("<", 35, 110, title);
  drawText(">", 35, 140, title);
  return title;
}

// Gives each test a frames folder named after the process and removes it before and after. SetUp
// does not create it: the simulator does so for --frames-out, and tests that put files there
// beforehand make it themselves.
class SimulatorFrames : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("lcd-sim-frames-" + std::to_string(getpid()));
    fs::remove_all(dir);
  }
  void TearDown() override { fs::remove_all(dir); }

  // Reads frames.tsv into pairs of time in ms and file name, checking on the way that the frames
  // are numbered 1, 2, 3 without a gap. A missing index gives no rows, so callers have to check
  // the count or the content.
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

// The title does not change, so each of the three frames must equal the picture built by
// titleFrame, and they must come exactly 100 ms apart in virtual time.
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
      // The difference is unsigned: a time running backwards would wrap to a huge number and fail
      // as well.
      EXPECT_EQ(rows[i].first - previous, 100u);
    }
    previous = rows[i].first;
  }
}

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
      // Dividing by the scale maps a pixel back to its source: x 479, y 128 comes from column 159,
      // row 42, the last pixel of the 160 x 43 frame.
      ASSERT_EQ(png.pixels[y * 480 + x], title[(y / 3) * 160 + x / 3]) << x << "," << y;
    }
  }
}

// Which screen a frame shows, by a text only that screen has.
std::string screenOf(const LcdFrame& frame) {
  // The texts are read back from the pixels at the place where each screen draws them. A frame
  // that matches none gives "?", which no expected order contains.
  if (readText(frame, 35, 30, 11) == "System Info") return "title";
  if (readText(frame, 15, 45, 2) == "L1") return "processor";
  if (readText(frame, 2, 45, 9) == "CORE Freq") return "clocks";
  return "?";
}

// An entry is a button word and the time it takes effect: 8@1000,0@1100 holds word 8 for 100 ms.
// Two such presses turn two screens onward.
TEST_F(SimulatorFrames, TheButtonScriptPagesThroughTheRing) {
  const SimRun run = runSim(
      "--headless --virtual-time --buttons 8@1000,0@1100,8@3000,0@3100 --duration 6000 "
      "--frames-out " +
      dir.string());
  ASSERT_EQ(run.status, 0) << run.err;
  std::vector<std::string> order;
  for (const auto& [ms, file] : index()) {
    const std::string screen = screenOf(toFrame(readPng(dir / file)));
    // Repeats of the same screen are folded into one entry, so the test depends on the order of
    // the screens and not on how many frames each one had.
    if (order.empty() || order.back() != screen) order.push_back(screen);
    EXPECT_LT(ms, 6000u);
  }
  EXPECT_EQ(order, (std::vector<std::string>{"title", "processor", "clocks"}));
}

// The frame under a scale x scale enlargement; nothing where a block is not
// one grey value.
std::optional<LcdFrame> shrink(const std::vector<std::uint8_t>& pixels, int width, int height,
                               int scale) {
  // The size check keeps the indexing below in range, and it also turns away the 0 x 0 image of a
  // failed readPng.
  if (width != 160 * scale || height != 43 * scale) return std::nullopt;
  LcdFrame frame{};
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const std::uint8_t value = pixels[y * width + x];
      // The scan meets the top left pixel of a block before the rest of it, so that pixel sets the
      // value the others are held to. At scale 2, pixel 3,1 is compared with the value stored from
      // pixel 2,0.
      if (y % scale == 0 && x % scale == 0) frame[(y / scale) * 160 + x / scale] = value;
      if (value != frame[(y / scale) * 160 + x / scale]) return std::nullopt;
    }
  }
  return frame;
}

// Derives the expected animation from the single frames of the same run, then compares picture and
// delay one by one. Both outputs are written at scale 2 and shrunk again, which also proves that
// each block has one value.
TEST_F(SimulatorFrames, TheAnimationPlaysTheAcceptedFramesWithTheirTiming) {
  // Title, processor (the brand scrolls), clocks, title again; the same run
  // writes the single frames, which say what the animation must show.
  const fs::path animation = dir / "ring.png";
  const SimRun run = runSim(
      "--headless --virtual-time --scale 2 --buttons 8@1000,0@1100,8@4000,0@4100,8@5000,0@5100 "
      "--duration 6000 --frames-out " +
      dir.string() + " --animation-out " + animation.string());
  ASSERT_EQ(run.status, 0) << run.err;

  struct Shown {
    LcdFrame frame;
    std::uint64_t fromMs;
  };
  std::vector<Shown> expected;
  for (const auto& [ms, file] : index()) {
    const Png png = readPng(dir / file);
    const auto frame = shrink(png.pixels, png.width, png.height, 2);
    ASSERT_TRUE(frame) << file;
    // An accepted frame with an unchanged picture adds no animation frame; the one before it just
    // stays up longer.
    if (!expected.empty() && expected.back().frame == *frame) continue;
    // Of two pictures accepted in the same millisecond the later one counts, since the earlier
    // would be shown for no time.
    if (!expected.empty() && expected.back().fromMs == ms) expected.pop_back();
    expected.push_back({*frame, ms});
  }
  // Guards against a run that shows too little change to say anything about the timing.
  ASSERT_GT(expected.size(), 5u);

  Apng apng;
  std::string error;
  ASSERT_TRUE(readApng(animation.string(), &apng, &error)) << error;
  EXPECT_EQ(apng.plays, 0u);
  ASSERT_EQ(apng.frames.size(), expected.size());
  EXPECT_TRUE(expected.front().frame == titleFrame());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(i);
    const auto frame = shrink(apng.frames[i].pixels, apng.width, apng.height, 2);
    ASSERT_TRUE(frame);
    EXPECT_TRUE(*frame == expected[i].frame);
    // A picture lasts until the next one starts, and the last until the run ends at 6000 ms. One
    // starting at 5500 would need a delay of 500.
    const std::uint64_t untilMs = i + 1 < expected.size() ? expected[i + 1].fromMs : 6000;
    EXPECT_DOUBLE_EQ(apng.frames[i].delayMs, static_cast<double>(untilMs - expected[i].fromMs));
  }
}

// Each case makes a different output fail and expects status 3 with exactly one line on standard
// error. The comparison is of the whole text, so an extra message, for instance from libpng, fails
// the test.
TEST_F(SimulatorFrames, AFailedWriteEndsTheRunWithTheFileAndTheReason) {
  // /dev/full takes the open and fails the write, as a full disk does.
  struct Case {
    const char* what;
    const char* link;  // in the frames folder, to /dev/full
    std::string arguments;
    std::string message;
  };
  const std::string frames = " --frames-out " + dir.string();
  // At scale 64 a frame is 10240 x 2752 pixels, enough data to reach the full device while libpng
  // is still writing.
  const Case cases[] = {
      {"the animation", nullptr, " --animation-out /dev/full",
       "cannot write /dev/full: No space left on device"},
      {"the animation's folder", nullptr, " --animation-out " + (dir / "none/a.png").string(),
       "cannot write " + (dir / "none/a.png").string() + ": No such file or directory"},
      {"the index", "frames.tsv", frames,
       "cannot write " + dir.string() + "/frames.tsv: No space left on device"},
      {"a large frame, inside libpng", "000001.png", frames + " --scale 64",
       "cannot write " + dir.string() + "/000001.png: No space left on device"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Starts each case with an empty folder, so that the link of the case before is gone.
    // remove_all deletes the link itself, not /dev/full.
    fs::remove_all(dir);
    fs::create_directories(dir);
    if (c.link != nullptr) fs::create_symlink("/dev/full", dir / c.link);
    const SimRun run = runSim("--headless --virtual-time --until-frames 3" + c.arguments);
    EXPECT_EQ(run.status, 3);
    EXPECT_EQ(run.err, "lcd-sim: " + c.message + "\n");
  }
}

TEST_F(SimulatorFrames, ARunWithoutFramesLeavesNoAnimation) {
  // The folder is made first, so that a missing folder cannot be the reason why no animation
  // appears.
  fs::create_directories(dir);
  const fs::path animation = dir / "none.png";
  const SimRun run = runSim("--headless --virtual-time --profile other-vendor --animation-out " +
                            animation.string());
  EXPECT_EQ(run.status, 0);
  EXPECT_FALSE(fs::exists(animation));
  EXPECT_THAT(run.err, HasSubstr("no frame was accepted: " + animation.string() + " not written"));
}

// runSim sends standard output to a file, which is what triggers the notice. The third case sets
// no limit and relies on the other-vendor profile, with which the applet ends by itself.
TEST(Simulator, WithoutATerminalItSaysItRunsHeadlessAndUntilWhen) {
  struct Case {
    const char* arguments;
    const char* err;
  };
  const Case cases[] = {
      {"--duration 300",
       "lcd-sim: standard output is not a terminal: running headless until 300 ms have passed\n"},
      {"--until-frames 2 --duration 5000",
       "lcd-sim: standard output is not a terminal: running headless until 5000 ms have passed "
       "or 2 frames were accepted\n"},
      {"--profile other-vendor",
       "lcd-sim: standard output is not a terminal: running headless until the applet ends or "
       "the process is stopped\n"},
      {"--headless --duration 300", ""},  // asked for: nothing to say
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    const SimRun run = runSim(std::string("--virtual-time ") + c.arguments);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, c.err);
  }
}

// The simulator on a terminal of its own, resized from here.
class LiveTerminal {
 public:
  // A refresh interval of a minute holds every frame after the first back.
  LiveTerminal(int columns, int rows, const char* refreshMs = "60000") {
    winsize size{};
    size.ws_col = static_cast<unsigned short>(columns);
    size.ws_row = static_cast<unsigned short>(rows);
    // The child starts on a new terminal that already has the wanted size, with its three standard
    // streams on it. A failed fork leaves pid_ at -1, which started() reports; callers check that
    // before anything else.
    pid_ = forkpty(&master_, nullptr, nullptr, &size);
    if (pid_ == 0) {
      execl(LCD_SIM_PATH, "lcd-sim", "--refresh-ms", refreshMs, static_cast<char*>(nullptr));
      // Reached only when execl fails. _exit skips the exit handlers and buffers copied from the
      // test process.
      _exit(127);
    }
  }
  ~LiveTerminal() {
    // The check matters: kill with -1 would signal every process the user may signal. readToEnd
    // sets pid_ to -1 after reaping, so a number that may have been reused is not signalled
    // either.
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) close(master_);
  }
  bool started() const { return pid_ > 0; }

  void type(const std::string& keys) {
    [[maybe_unused]] const ssize_t n = write(master_, keys.data(), keys.size());
  }

  // What is written until the simulator ends, and how it ended; one that is
  // still drawing after 20 s is killed (a signal status the callers reject).
  std::string readToEnd(int* waitStatus) {
    std::string text;
    char buffer[4096];
    // One deadline covers the whole loop, and each poll waits just for what is left of it. Reading
    // on also keeps the terminal's buffer from filling up and blocking the simulator.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) break;
      pollfd fd{master_, POLLIN, 0};
      if (poll(&fd, 1, static_cast<int>(left.count())) <= 0) break;
      const ssize_t n = read(master_, buffer, sizeof buffer);
      if (n <= 0) break;  // EIO once the simulator's side is closed
      text.append(buffer, static_cast<std::size_t>(n));
    }
    // A process that has already ended keeps its own status until waitpid collects it; the signal
    // does not alter it.
    kill(pid_, SIGKILL);  // if it still runs, it did not end
    waitpid(pid_, waitStatus, 0);
    pid_ = -1;
    return text;
  }

  // The modes of the simulator's side of the terminal.
  tcflag_t localModes() const {
    // The structure starts zeroed, so a failed tcgetattr reads as no modes set.
    termios modes{};
    tcgetattr(master_, &modes);
    return modes.c_lflag;
  }

  void resize(int columns, int rows) {
    winsize size{};
    size.ws_col = static_cast<unsigned short>(columns);
    size.ws_row = static_cast<unsigned short>(rows);
    ioctl(master_, TIOCSWINSZ, &size);  // the terminal tells the simulator with SIGWINCH
  }

  // What the simulator writes until `end` appears (after `after`, when given); empty after
  // 20 s without it.
  std::string readUntil(const std::string& end, const std::string& after = "") {
    std::string text;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
      // The whole text is searched again after each read, because a marker can be split between
      // two reads. `end` is looked for from the place of `after`, so an earlier one does not
      // count.
      const std::size_t from = after.empty() ? 0 : text.find(after);
      if (from != std::string::npos && text.find(end, from) != std::string::npos) return text;
      pollfd fd{master_, POLLIN, 0};
      // The short wait brings the loop back to check its deadline even when nothing arrives.
      if (poll(&fd, 1, 100) <= 0) continue;
      char buffer[4096];
      const ssize_t n = read(master_, buffer, sizeof buffer);
      if (n <= 0) break;
      text.append(buffer, static_cast<std::size_t>(n));
    }
    return {};
  }

 private:
  int master_ = -1;
  pid_t pid_ = -1;
};

// Which rendering a drawing used, by the characters in it.
std::string renderingIn(const std::string& text) {
  // These are the first UTF-8 bytes of U+2800 to U+283F and U+28C0 to U+28FF, two of the four
  // parts of the braille block.
  const bool braille =
      text.find("\xE2\xA0") != std::string::npos || text.find("\xE2\xA3") != std::string::npos;
  const bool halves =
      text.find("\u2580") != std::string::npos || text.find("\u2584") != std::string::npos;
  const bool blocks = text.find("\u2588") != std::string::npos;
  if (braille && !halves && !blocks) return "braille";
  // Half-height drawings may hold full blocks too, so halves are tested before blocks. Text with
  // none of the characters ends as "mixed".
  if (halves && !braille) return "half-height";
  if (blocks && !braille) return "full";
  return "mixed";
}

// Steps through sizes that call for each rendering and then back to the first, so growing is
// tested as well as shrinking. Braille packs 2 x 4 pixels in a character, so 160 x 43 pixels take
// 80 columns and 11 rows, which is why 80 columns still suffice.
TEST(SimulatorLive, EveryResizeRedrawsAtOnceInTheRenderingThatFits) {
  // One frame, then nothing: what appears meanwhile is drawn for the resize alone.
  LiveTerminal terminal(200, 60);
  ASSERT_TRUE(terminal.started());
  const std::string status = "tarvo-mobile-rev6";
  // Waits for the profile name in the status text and then for the erase-to-end-of-line code after
  // it, so that the drawing before it has been read in full.
  std::string drawn = terminal.readUntil("\x1b[K", status);
  ASSERT_FALSE(drawn.empty());
  EXPECT_EQ(renderingIn(drawn), "full");
  EXPECT_THAT(drawn, HasSubstr("+" + std::string(160, '-') + "+"));

  struct Step {
    int columns, rows;
    const char* rendering;
  };
  for (const Step& step :
       {Step{162, 25, "half-height"}, Step{80, 24, "braille"}, Step{200, 60, "full"}}) {
    SCOPED_TRACE(std::to_string(step.columns) + " x " + std::to_string(step.rows));
    terminal.resize(step.columns, step.rows);
    drawn = terminal.readUntil("\x1b[K", status);
    ASSERT_FALSE(drawn.empty()) << "no redraw";
    EXPECT_EQ(renderingIn(drawn), step.rendering);
  }
  terminal.resize(60, 20);
  EXPECT_FALSE(terminal.readUntil("Terminal 60 x 20: the LCD needs 80 x 12 or more").empty());
}

// After q, and after Ctrl-C, the shell gets its screen, its modes and a
// visible cursor back, the prompt on a fresh line.
TEST(SimulatorLive, ItsEndGivesTheTerminalBackAsFound) {
  // Opens an unused terminal just to learn the modes a new one starts with. The test means
  // something only if line input and echo are on there, hence the assertion on both.
  int fresh = -1, freshSide = -1;
  ASSERT_EQ(openpty(&fresh, &freshSide, nullptr, nullptr, nullptr), 0);
  termios found{};
  tcgetattr(freshSide, &found);
  close(fresh);
  close(freshSide);
  const tcflag_t watched = ICANON | ECHO;
  ASSERT_EQ(found.c_lflag & watched, watched);

  struct Case {
    const char* name;
    std::string keys;
    int signal;  // 0: a normal end with status 0
  };
  // q must end in a normal exit with status 0, while Ctrl-C must end in death by SIGINT, so that a
  // parent process can tell the interruption from an ordinary end.
  for (const Case& c : {Case{"q", "q", 0}, Case{"Ctrl-C", "\x03", SIGINT}}) {
    SCOPED_TRACE(c.name);
    LiveTerminal terminal(120, 40, "50");
    ASSERT_TRUE(terminal.started());
    const std::string drawn = terminal.readUntil("\x1b[K", "tarvo-mobile-rev6");
    ASSERT_FALSE(drawn.empty());
    // rfind with position 0 matches only at the start, so the switch to the alternate screen has
    // to be the very first output.
    EXPECT_EQ(drawn.rfind("\x1b[?1049h", 0), 0u) << "the display takes a screen of its own";
    EXPECT_EQ(terminal.localModes() & watched, 0u);
    terminal.type(c.keys);
    int waitStatus = 0;
    const std::string rest = terminal.readToEnd(&waitStatus);
    if (c.signal == 0) {
      EXPECT_TRUE(WIFEXITED(waitStatus) && WEXITSTATUS(waitStatus) == 0) << waitStatus;
    } else {
      EXPECT_TRUE(WIFSIGNALED(waitStatus) && WTERMSIG(waitStatus) == c.signal) << waitStatus;
    }
    // A new line, the switch back from the alternate screen and the code that shows the cursor, in
    // this order and with nothing after them. The size assertion below keeps the substr start from
    // wrapping.
    const std::string ending = "\r\n\x1b[?1049l\x1b[?25h";
    ASSERT_GE(rest.size(), ending.size());
    EXPECT_EQ(rest.substr(rest.size() - ending.size()), ending);
    // The master side is still open after the simulator has ended, so the modes it left behind can
    // be read here.
    EXPECT_EQ(terminal.localModes() & watched, found.c_lflag & watched);
  }
}

TEST_F(SimulatorFrames, AReadScriptPagesByTheNumberOfReads) {
  // The title screen reads once per frame: read 3 turns to the processor
  // screen, whose tenth read (read 13) turns to the clocks screen.
  const SimRun run = runSim(
      "--headless --virtual-time --button-reads 8@3,0@4,8@13,0@14 "
      "--duration 6000 --frames-out " +
      dir.string());
  ASSERT_EQ(run.status, 0) << run.err;
  std::vector<std::pair<std::string, std::uint64_t>> order;
  for (const auto& [ms, file] : index()) {
    const std::string screen = screenOf(toFrame(readPng(dir / file)));
    // Keeps the time of the first frame of each screen, on which the checks below rest.
    if (order.empty() || order.back().first != screen) order.push_back({screen, ms});
  }
  ASSERT_EQ(order.size(), 3u);
  EXPECT_EQ(order[0].first, "title");
  EXPECT_EQ(order[1].first, "processor");
  EXPECT_EQ(order[2].first, "clocks");
  // Two title polls of 100 ms and the change; nine 80 ms polls and the change.
  EXPECT_EQ(order[1].second, 2 * 100u + 500u);
  // The processor screen starts at 700 ms, and 9 * 80 + 500 = 1220 ms later, at 1920 ms, the
  // clocks screen follows.
  EXPECT_EQ(order[2].second - order[1].second, 9 * 80u + 500u);
}

// The walk of the parity runs under Wine: forward round the ring and back,
// the run ending with the walk's last frame.
TEST_F(SimulatorFrames, TheRingWalkGoesRoundAndBack) {
  // The duration is an upper bound here; the walk is expected to end the run well before it.
  const SimRun run =
      runSim("--headless --virtual-time --walk ring --duration 60000 --frames-out " + dir.string());
  ASSERT_EQ(run.status, 0) << run.err;
  const auto rows = index();
  std::vector<std::string> order;
  for (const auto& [ms, file] : rows) {
    const std::string screen = screenOf(toFrame(readPng(dir / file)));
    if (order.empty() || order.back() != screen) order.push_back(screen);
  }
  EXPECT_EQ(order, (std::vector<std::string>{"title", "processor", "clocks", "title", "clocks",
                                             "processor", "title"}));
  // Pins the number of accepted frames too, so a change in the walk or in the pace of the screens
  // shows up here even if the order stays the same.
  EXPECT_EQ(rows.size(), 24u);
}

// The box appears on standard output as caption, colon and text. The status is 0 although the
// start was refused, because the program itself ends that way.
TEST(Simulator, ARefusedStartPrintsTheMessageBoxAndEndsLikeTheProgram) {
  const SimRun run = runSim("--headless --virtual-time --profile other-vendor");
  EXPECT_EQ(run.status, 0);
  EXPECT_THAT(run.out, HasSubstr("EZR LCD Keyboard Applet: EZR LCD Keyboard Applet requires an "
                                 "EZR Tarvo family processor or better."));
}

TEST(Simulator, WithoutAManagerTheStartFailureIsReported) {
  const SimRun run = runSim("--headless --virtual-time --no-lcd-manager");
  EXPECT_EQ(run.status, 1);
  // The check stops at the colon, which leaves the wording of the system message after it open.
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
  EXPECT_EQ(refused.status, 1);
  EXPECT_THAT(refused.out, HasSubstr("kxLcdInit: error 0x000006ba occurred:"));
}

TEST(Simulator, AManagerTableWithAnEmptyCalledSlotIsAFailedStart) {
  // Each module has one empty slot, given by its index in kNullSlotModulePaths. Slot 2 is left out
  // here and checked after the loop, because it has the opposite outcome.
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

TEST(Simulator, ListsItsProfiles) {
  const SimRun run = runSim("--list-profiles");
  EXPECT_EQ(run.status, 0);
  // Looks for each name anywhere in the output, so the order and layout of the list are free and a
  // new profile does not break the test.
  for (const char* name : {"tarvo-mobile-rev6", "tarvo-sff-rev5", "tarvo-desktop", "tarvo-z2",
                           "tarvo-nolongmode", "later-family", "other-vendor", "no-cpuid"}) {
    EXPECT_THAT(run.out, HasSubstr(name));
  }
}

TEST(Simulator, RefusesBadOptionsWithOneLineAndStatusTwo) {
  // Some entries are bad only as a pair: --walk ring and --until-frames are each accepted in other
  // tests, but not together.
  const char* bad[] = {"--bogus", "--buttons 8", "--buttons x@1", "--duration", "--duration -5",
                       "--scale 0", "--refresh-ms many", "--profile nothing", "--until-frames 0",
                       "--profile-file /nonexistent/file", "--button-reads 8", "--walk",
                       "--walk square", "--walk ring --until-frames 5",
                       "--button-reads 8@1 --walk ring",
                       // The Windows runs' checks are the checker's, not the simulator's.
                       "--under-wine", "--expect-frames /tmp"};
  for (const char* arguments : bad) {
    SCOPED_TRACE(arguments);
    const SimRun run = runSim(std::string("--headless --virtual-time ") + arguments);
    EXPECT_EQ(run.status, 2);
    // Counting line feeds proves that there is exactly one complete line and no usage text after
    // it.
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
  }
}

TEST(Simulator, RefusesAMalformedProfileNamingFileAndLine) {
  const fs::path file =
      fs::temp_directory_path() / ("bad-" + std::to_string(getpid()) + ".profile");
  // The faulty entry is on the third line. The comment line counts as well, so the message has to
  // say 3 and not 2.
  std::ofstream(file) << "# a profile\nprocessors 1\nmsr 0xC0010042\n";
  const SimRun run = runSim("--headless --profile-file " + file.string());
  fs::remove(file);
  EXPECT_EQ(run.status, 2);
  EXPECT_THAT(run.err, HasSubstr(file.string() + ":3:"));
}

}  // namespace
