// The checker of a whole-program run, against run folders that the simulator
// itself leaves through the LCD manager emulator's recorder (as a run of the
// Windows program under Wine leaves them), each changed as a fault would.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>

#include "tests/run_check/command_run.h"
#include "tests/run_check/run_comparison.h"
#include "tests/run_check/run_records.h"
#include "tests/support/refusal_texts.h"

namespace fs = std::filesystem;
using run_check::BoxView;
using ::testing::HasSubstr;

namespace {

using command_run::profile;
using command_run::Ran;
using command_run::readFile;
using command_run::run;

// Binary mode keeps line ends and pixel bytes as given. The stream is a temporary, closed at the
// end of the statement, so a command started next reads the whole text.
void writeFile(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// Lines of a file, each changed by `edit` (which drops one by making it kDrop).
const std::string kDrop = "\x7f";
// Line numbers count from 0, and `edit` gets each line without its line feed but with any carriage
// return before it. The file is read whole before it is written back, and each kept line gets a
// line feed, even a last one that had none.
void editLines(const fs::path& path, const std::function<void(std::size_t, std::string&)>& edit) {
  std::istringstream in(readFile(path));
  std::string line, all;
  for (std::size_t k = 0; std::getline(in, line); ++k) {
    edit(k, line);
    if (line != kDrop) all += line + "\n";
  }
  writeFile(path, all);
}

// Gives each test a recorded run that its cases can damage one after another. record() fills `dir`
// and keeps a copy in `pristine`, restore() brings that copy back, and check() runs the checker on
// `dir`. So record() must come before the first restore().
class RunFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    root = fs::temp_directory_path() / ("run-check-test-" + std::to_string(getpid()));
    // Clears what an earlier process with the same id may have left behind.
    fs::remove_all(root);
    fs::create_directories(root);
    dir = root / "run";
  }
  void TearDown() override { fs::remove_all(root); }

  // The simulator's run of `options`, recorded as a Windows run is; its
  // standard output kept unless `output` gives the program's own.
  void record(const std::string& options, const std::optional<std::string>& output = {}) {
    // Makes both `dir` and its frames folder, as the files written below go straight into them.
    fs::create_directories(dir / "frames");
    setenv("EZR_LCD_EMU_FRAMES", (dir / "frames").c_str(), 1);
    setenv("EZR_LCD_EMU_LOG", (dir / "calls.log").c_str(), 1);
    const Ran sim = run(std::string(LCD_SIM_PATH) + " --headless --virtual-time " + options, root);
    // The recorder's paths reach the simulator through the environment. They are taken out again
    // so that later commands, the checker among them, do not inherit them and record into the
    // folder under test.
    unsetenv("EZR_LCD_EMU_FRAMES");
    unsetenv("EZR_LCD_EMU_LOG");
    // An empty text given as `output` still counts as given and writes an empty file; only a
    // left-out argument keeps what the simulator printed.
    writeFile(dir / "stdout", output ? *output : sim.out);
    writeFile(dir / "status", std::to_string(sim.status) + "\n");
    // Copied last, so that the output and the status are part of what restore() brings back.
    pristine = root / "pristine";
    fs::remove_all(pristine);
    fs::copy(dir, pristine, fs::copy_options::recursive);
  }

  // Removing the folder first also drops files that a case has added, such as box.txt or
  // driver.log, which a copy on top would leave for the next case.
  void restore() {
    fs::remove_all(dir);
    fs::copy(pristine, dir, fs::copy_options::recursive);
  }

  // The command's own output files go into `root`, not into the run's folder, so they never become
  // part of what is checked.
  Ran check(const std::string& options) {
    return run(std::string(EZR_RUN_CHECK) + " " + options + " " + dir.string(), root);
  }

  // Applies the same edit to each image and passes over the index. The edit may change the length
  // as well as the bytes.
  template <typename Edit>
  void editImages(Edit edit) {
    for (const auto& entry : fs::directory_iterator(dir / "frames")) {
      if (entry.path().extension() != ".pgm") continue;
      std::string bytes = readFile(entry.path());
      edit(bytes);
      writeFile(entry.path(), bytes);
    }
  }

  // `root` holds the other two folders and the output files of commands, so removing it cleans up
  // everything.
  fs::path root, dir, pristine;
};

// One change to a recorded run and what the checker must answer. `said` need only be a part of the
// answer, so it can name the telling words and leave the rest open.
struct Case {
  const char* what;
  std::function<void()> change;  // of the run's folder
  const char* extra;             // more options of the checker
  int status;
  const char* said;  // on standard output (status 0 or 1) or error
};

// Restores the folder before each case, so the cases do not build on each other and can be
// reordered. Restoring and checking come in as functions because those members of the fixture are
// protected and out of reach here.
void runCases(RunFolder& folder, const std::string& options, const std::vector<Case>& cases,
              const std::function<void()>& restore, const std::function<Ran(std::string)>& check) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    restore();
    c.change();
    const Ran ran = check(options + " " + c.extra);
    EXPECT_EQ(ran.status, c.status) << ran.out << ran.err;
    // The checker writes its status 2 messages to standard error and its verdicts to standard
    // output.
    EXPECT_THAT(c.status == 2 ? ran.err : ran.out, HasSubstr(c.said));
  }
  (void)folder;
}

// The title screen until its third read turns the page (frames 1-3), then
// the processor screen scrolling, a new picture each frame: 6 distinct
// frames in 8.
TEST_F(RunFolder, AScreenRunAgreesAndEachDifferenceIsNamed) {
  // The word 8 is reported from the third read and 0 from the fourth, so the press lasts for a
  // single read.
  record("--button-reads 8@3,0@4 --until-frames 8");
  const std::size_t pixel = 2 * 160 + 7;  // x=7 y=2
  // Makes a change that edits only the first call of that name; later ones stay as recorded. The
  // name is looked for between two tabs, so it matches the whole field. The result runs later from
  // the table, so it holds copies of `name` and `edit`.
  auto callLine = [&](const char* name, const std::function<void(std::string&)>& edit) {
    return [=, this] {
      bool done = false;
      editLines(dir / "calls.log", [&](std::size_t, std::string& line) {
        if (!done && line.find(std::string("\t") + name + "\t") != std::string::npos) {
          edit(line);
          done = true;
        }
      });
    };
  };
  // The number after "device=" one more: a call that carries another handle.
  auto otherDevice = [](std::string& line) {
    // 7 is the length of "device=". The sign and digits after it are replaced as one number, so
    // "device=1" becomes "device=2" and a number that gains a digit still fits.
    const std::size_t at = line.find("device=") + 7;
    const std::size_t end = line.find_first_not_of("-0123456789", at);
    line.replace(at, end - at, std::to_string(std::stoi(line.substr(at, end - at)) + 1));
  };
  // A case's extra options stand after the common ones, and the later value wins, so
  // "--until-frames 9" replaces the 8. With 5, the simulator shows the title in frames 1 to 3 and
  // new pictures in 4 and 5, which makes 3 distinct frames; the fourth distinct one in the folder
  // is its frame 6.
  const std::vector<Case> cases = {
      {"the same run", [] {}, "", 0, "equal to the simulator's: exit status 0"},
      {"an index and a log with CR LF line ends",
       [&] {
         // Adds a carriage return to each line, as a program that writes text with Windows line
         // ends would leave it.
         editLines(dir / "frames" / "frames.tsv", [](std::size_t, std::string& l) { l += "\r"; });
         editLines(dir / "calls.log", [](std::size_t, std::string& l) { l += "\r"; });
       },
       "", 0, "6 distinct frames (8 sent there)"},
      {"other times and pacing waits",
       [&] {
         // Replaces everything before the first tab, the time, with a new rising number, and puts
         // a 7 before the waited time, so "slept=37" becomes "slept=737". Neither may count as a
         // difference.
         editLines(dir / "calls.log", [](std::size_t k, std::string& l) {
           l = std::to_string(100000 + k) + l.substr(l.find('\t'));
           const std::size_t slept = l.find("slept=");
           if (slept != std::string::npos) l.insert(slept + 6, "7");
         });
       },
       "", 0, "equal to the simulator's"},
      {"one pixel changed in every frame",
       [&] { editImages([&](std::string& b) { b[b.size() - 6880 + pixel] ^= 0xFF; }); }, "", 1,
       "frames: distinct frame 1 (frame 1 here, frame 1 there) differs first at pixel x=7 y=2"},
      {"a frame more here", [] {}, "--until-frames 9", 1,
       "7 distinct frames here, 6 there; distinct frame 7 is only here, frame 9"},
      {"a frame more there", [] {}, "--until-frames 5", 1,
       "3 distinct frames here, 6 there; distinct frame 4 is only there, frame 6"},
      {"no index: no frame there", [&] { fs::remove(dir / "frames" / "frames.tsv"); }, "", 1,
       "6 distinct frames here, 0 there; distinct frame 1 is only here"},
      {"an image cut short", [&] { editImages([](std::string& b) { b.pop_back(); }); }, "", 2,
       "not 6880 pixels"},
      {"an image with one byte left over",
       [&] { editImages([](std::string& b) { b.push_back('\0'); }); }, "", 2,
       "bytes left over after its 6880 pixels"},
      {"an image with a line end after its pixels",
       [&] { editImages([](std::string& b) { b += "\n"; }); }, "", 2,
       "bytes left over after its 6880 pixels"},
      {"an image holding its frame twice",
       [&] { editImages([](std::string& b) { b += b.substr(b.size() - 6880); }); }, "", 2,
       "bytes left over after its 6880 pixels"},
      {"not the recorder's images", [&] { editImages([](std::string& b) { b[1] = '6'; }); }, "", 2,
       "not a 160 x 43 PGM image"},
      {"a button read on another device", callLine("kxLcdReadSoftButtons", otherDevice), "", 1,
       "LCD manager calls: call 6: 'kxLcdReadSoftButtons\tdevice="},
      {"an update on another device", callLine("kxLcdUpdateBitmap", otherDevice), "", 1,
       "LCD manager calls: call 5: 'kxLcdUpdateBitmap\tdevice="},
      {"the open writes another device", callLine("kxLcdOpen", otherDevice), "", 1,
       "LCD manager calls: call 4: 'kxLcdOpen\t"},
      {"another result",
       callLine("kxLcdConnect", [](std::string& l) { l = l.substr(0, l.rfind('\t')) + "\t1225"; }),
       "", 1, "call 2: "},
      {"a call fewer there",
       [&] {
         std::string all = readFile(dir / "calls.log");
         // Drops the last line. The search starts before the final line feed and finds the one
         // that ends the line before: in "a\nb\n" it starts at 2, finds 1 and erases from 2 on,
         // leaving "a\n".
         all.erase(all.rfind('\n', all.size() - 2) + 1);
         writeFile(dir / "calls.log", all);
       },
       "", 1, "calls here, "},
      {"another exit status", [&] { writeFile(dir / "status", "1\r\n"); }, "", 1,
       "exit status: 0 here, 1 there"},
      {"no exit status", [&] { fs::remove(dir / "status"); }, "", 2, "status: cannot be read"},
      {"output there", [&] { writeFile(dir / "stdout", "hello\r\n"); }, "", 1,
       "standard output: output line 1 is only there: 'hello'"},
  };
  // The presses and the frame count repeat those of the recording, as the checker runs its own
  // simulation and would otherwise show other frames.
  runCases(
      *this,
      "--profile-file " + profile("tarvo-mobile-rev6") + " --button-reads 8@3,0@4 " +
          "--until-frames 8",
      cases, [this] { restore(); }, [this](const std::string& o) { return check(o); });
}

// The processor refusal: the box, the calls while it shows and after, the
// driver's requests (none: the vendor stops identification).
TEST_F(RunFolder, ARefusalAgreesAndEachDifferenceIsNamed) {
  // The empty text stands for the Windows program's output, which a refusal leaves empty.
  record("--profile other-vendor", "");
  const std::string boxText = std::string("caption: ") + refusal_texts::kCaption +
                              "\nvisible static: " + refusal_texts::kProcessor + "\n" +
                              "visible button: OK\n"
                              "icon: none\n";
  // Writes the box and, as the calls made while it showed, the first four lines of the call log,
  // which end with the open. Each search starts where the last line ended, so `end` finishes at
  // the start of the fifth line.
  auto withBox = [&](const std::string& text) {
    return [=, this] {
      writeFile(dir / "box.txt", text);
      std::string calls = readFile(dir / "calls.log");
      std::size_t end = 0;
      for (int k = 0; k < 4; ++k) end = calls.find('\n', end) + 1;
      writeFile(dir / "box-calls.log", calls.substr(0, end));
    };
  };
  // Changes the first place where `from` stands. It must occur in the box's text, as replace
  // throws when find has returned npos.
  auto replaced = [&](const std::string& from, const std::string& to) {
    std::string text = boxText;
    text.replace(text.find(from), from.size(), to);
    return text;
  };
  const std::vector<Case> cases = {
      {"no box read (no display)", [] {}, "", 0, "equal to the simulator's: exit status 0"},
      {"the box", withBox(boxText), "--box", 0, "the message box, 7 calls"},
      {"hidden buttons of every kind",
       withBox(boxText + "button: Cancel\nbutton: &Yes\nbutton: &No\n"), "--box", 0,
       "the message box"},
      {"a second visible button",
       withBox(replaced("visible button: OK\n", "visible button: OK\nvisible button: Cancel\n")),
       "--box", 1, "message box: the visible buttons are [OK] here, [OK, Cancel] there"},
      {"no visible button", withBox(replaced("visible button: OK\n", "button: OK\n")), "--box", 1,
       "the visible buttons are [OK] here, [] there"},
      {"an icon", withBox(replaced("icon: none", "icon: shown")), "--box", 1,
       "the icon is none here, shown there"},
      {"another caption", withBox(replaced("caption: EZR", "caption: ezr")), "--box", 1,
       "message box: the caption is 'EZR LCD Keyboard Applet' here, 'ezr LCD"},
      {"a second text", withBox(boxText + "visible static: more\n"), "--box", 1,
       "message box: the texts are [EZR"},
      {"no box there", [] {}, "--box", 1, "message box: none read there"},
      {"the display closed before the box",
       [&] {
         // The change is made at once here, then its call log is overwritten with five lines, so
         // the close falls within the time the box showed.
         withBox(boxText)();
         std::string calls = readFile(dir / "calls.log");
         std::size_t end = 0;
         for (int k = 0; k < 5; ++k) end = calls.find('\n', end) + 1;
         writeFile(dir / "box-calls.log", calls.substr(0, end));
       },
       "--box", 1, "calls while the box showed: 4 calls here, 5 there"},
      {"the driver opened and closed, no request",
       [&] { writeFile(dir / "driver.log", "open accepted\r\nclose\r\n"); }, "", 0,
       "the driver's requests"},
      {"a register read",
       [&] {
         // The bytes of the request are in the log but not in the expected message, as driver logs
         // are compared without them.
         writeFile(dir / "driver.log",
                   "open accepted\nioctl code=fff02804 in=4 out=8 bytes=aa 00 00 c0 accepted\n"
                   "close\n");
       },
       "", 1,
       "driver requests: line 2: 'close' here, 'ioctl code=fff02804 "
       "in=4 out=8 accepted' there"},
      {"the driver left open", [&] { writeFile(dir / "driver.log", "open accepted\n"); }, "", 1,
       "line 2 is only here: 'close'"},
      {"output there", [&] { writeFile(dir / "stdout", "press enter to exit\n"); }, "", 1,
       "standard output: output line 1 is only there"},
      // The end a refusal must have, whatever the simulator does.
      {"the vendor refusal's end",
       [&] {
         // Passes both the comparison with the simulator and the fixed end: the box, the four
         // calls under it and a driver that saw only its open and close.
         withBox(boxText)();
         writeFile(dir / "driver.log", "open accepted\nclose\n");
       },
       "--box --refusal vendor", 0, "equal to the simulator's"},
      {"the driver refusal's box expected", withBox(boxText), "--box --refusal driver", 1,
       "the refusal's end: the box is not the refusal's: caption 'EZR LCD Keyboard Applet', 1 "
       "texts, 1 buttons, icon none"},
      {"closed after the disconnect",
       [&] {
         std::vector<std::string> lines;
         // Used here only to collect the lines; the file it writes back is overwritten below.
         editLines(dir / "calls.log", [&](std::size_t, std::string& l) { lines.push_back(l); });
         // Counted from 0, these are the fifth and sixth calls, the close and the disconnect.
         std::swap(lines[4], lines[5]);
         std::string all;
         for (const std::string& l : lines) all += l + "\n";
         writeFile(dir / "calls.log", all);
       },
       "--refusal family", 1,
       "the refusal's end: the calls are 'kxLcdInit kxLcdConnect kxLcdEnumerate kxLcdOpen "
       "kxLcdDisconnect kxLcdClose kxLcdDeInit', not"},
      {"a failed call",
       [&] {
         editLines(dir / "calls.log", [](std::size_t k, std::string& l) {
           // The seventh and last call, with the result after its last tab replaced. The names and
           // their order stay right, so only the check of the results can find it.
           if (k == 6) l = l.substr(0, l.rfind('\t')) + "\t1062";
         });
       },
       "--refusal vendor", 1, "the refusal's end: a call failed: 'kxLcdDeInit\t-\t1062'"},
      {"a register read before the vendor refusal",
       [&] {
         // Three lines where the vendor refusal allows exactly two. The simulator comparison names
         // a difference too, but the case looks for the refusal's own message.
         writeFile(dir / "driver.log", "open accepted\nioctl code=1 in=4 out=8 accepted\nclose\n");
       },
       "--refusal vendor", 1, "the refusal's end: the driver saw more than its open and close"},
      {"a driver opened at a driver refusal",
       [&] { writeFile(dir / "driver.log", "open accepted\nclose\n"); }, "--refusal driver", 1,
       "the refusal's end: a driver was opened (open accepted), which a driver refusal never has"},
      {"output at a refusal", [&] { writeFile(dir / "stdout", "x\n"); }, "--refusal vendor", 1,
       "the refusal's end: the output is 'x\n', not empty"},
  };
  runCases(
      *this, "--profile-file " + profile("other-vendor"), cases, [this] { restore(); },
      [this](const std::string& o) { return check(o); });
}

// Without a manager the report's system text is the system's own wording.
TEST_F(RunFolder, ConsoleReportsCompareAllButTheSystemsWording) {
  // The simulator's run reads its Enter from /dev/null: none, as it waits.
  record("--no-lcd-manager");
  // Replaces one line of the output, counted from 0. A carriage return at the end of `to` gives
  // the line a Windows line end, and kDrop as `to` removes the line.
  auto line = [&](std::size_t which, const std::string& to) {
    return [=, this] {
      editLines(dir / "stdout", [&](std::size_t k, std::string& l) {
        if (k == which) l = to;
      });
    };
  };
  const std::vector<Case> cases = {
      {"the same report", [] {}, "", 0, "equal to the simulator's: exit status 1"},
      {"the system's own words", line(1, "RPC server is unavailable.\r"), "", 0,
       "equal to the simulator's"},
      {"no system text", line(1, "\r"), "", 1, "output line 2 (a system message text): "},
      {"another report line", line(0, "kxLcdInit: error 0x000006bb occurred:"), "", 1,
       "output line 1: "},
      {"another status", [&] { writeFile(dir / "status", "0"); }, "", 1,
       "exit status: 1 here, 0 there"},
      {"a call there", [&] { writeFile(dir / "calls.log", "5\tkxLcdInit\t-\t0\n"); }, "", 1,
       "0 calls here, 1 there"},
      // The end such a start must have, whatever the simulator does.
      {"the missing manager's end", [] {}, "--missing-manager", 0, "equal to the simulator's"},
      {"another code's text", line(1, "Access is denied.\r"), "--missing-manager", 1,
       "the missing manager's end: no system text for 1722 in the report: 'Access is denied.'"},
      {"another status expected", [&] { writeFile(dir / "status", "0"); }, "--missing-manager", 1,
       "the missing manager's end: the exit status is 0, not 1"},
      {"no prompt", line(3, kDrop), "--missing-manager", 1,
       "the missing manager's end: the report's last line is ''"},
  };
  runCases(
      *this, "--profile-file " + profile("tarvo-mobile-rev6") + " --no-lcd-manager", cases,
      [this] { restore(); }, [this](const std::string& o) { return check(o); });
}

// The recording has 12 frames and the checker's simulator stops after 8, yet the two agree, as
// only the first two distinct frames count and both runs reach them.
TEST_F(RunFolder, TheFirstFramesOfARunEndedFromOutside) {
  record("--button-reads 8@2,0@3 --until-frames 12");
  const std::string options = "--profile-file " + profile("tarvo-mobile-rev6") +
                              " --button-reads 8@2,0@3 --until-frames 8 --first-frames 2";
  Ran ran = check(options);
  EXPECT_EQ(ran.status, 0) << ran.out << ran.err;
  EXPECT_THAT(ran.out, HasSubstr("the first 2 distinct frames"));
  // A run that stayed on the title screen.
  restore();
  // Keeps the index's first line alone, which leaves one frame. The images stay in the folder, so
  // it is the index that decides which frames a run has.
  editLines(dir / "frames" / "frames.tsv", [](std::size_t k, std::string& l) {
    if (k > 0) l = kDrop;
  });
  ran = check(options);
  EXPECT_EQ(ran.status, 1) << ran.out << ran.err;
  EXPECT_THAT(ran.out, HasSubstr("2 distinct frames here, 1 there"));
}

// The last hexadecimal digit of the style picks the buttons and the one before it the icon: 0x23
// is 3, Yes, No and Cancel, with 0x20, an icon. Which icon it is makes no difference; the view
// only tells "shown" from "none".
TEST(RunCheck, TheBoxOfEachStyle) {
  struct Style {
    std::uint32_t style;
    std::vector<std::string> buttons;
    const char* icon;
  };
  const Style cases[] = {
      {0x00, {"OK"}, "none"},
      {0x01, {"OK", "Cancel"}, "none"},
      {0x04, {"Yes", "No"}, "none"},
      {0x10, {"OK"}, "shown"},
      {0x23, {"Yes", "No", "Cancel"}, "shown"},
      {0x30, {"OK"}, "shown"},
      {0x45, {"Retry", "Cancel"}, "shown"},
  };
  for (const Style& c : cases) {
    SCOPED_TRACE(c.style);
    const BoxView box = run_check::boxOfStyle("c", "t", c.style);
    EXPECT_EQ(box.buttons, c.buttons);
    EXPECT_EQ(box.icon, c.icon);
    EXPECT_EQ(box.texts, std::vector<std::string>{"t"});
  }
}

// What is compared has lost the time before the first tab, the "slept=" field and a carriage
// return at the end. The other arguments and the result must stay, and a call that never waits
// loses only its time.
TEST(RunCheck, CallLinesWithoutWhatTheClockDecides) {
  struct Line {
    const char* logged;
    const char* compared;
  };
  const Line cases[] = {
      {"120\tkxLcdUpdateBitmap\tdevice=1 format=1 updateWord=0x80000080 slept=37\t0\r",
       "kxLcdUpdateBitmap\tdevice=1 format=1 updateWord=0x80000080\t0"},
      {"0\tkxLcdUpdateBitmap\tdevice=1 format=1 updateWord=0x80000080 slept=0\t0",
       "kxLcdUpdateBitmap\tdevice=1 format=1 updateWord=0x80000080\t0"},
      {"7\tkxLcdClose\tdevice=3\t1167", "kxLcdClose\tdevice=3\t1167"},
      {"7\tkxLcdInit\t-\t0", "kxLcdInit\t-\t0"},
  };
  for (const Line& c : cases)
    EXPECT_EQ(run_check::comparableCall(c.logged), c.compared) << c.logged;
}

}  // namespace

namespace {

// A line of ours that is one of the system texts may be worded otherwise on the other side, but
// may not be empty there. So "x" passes against the system text, while '' does not. Other lines
// must be equal, and so must the number of lines and whether the output ends with a line feed.
TEST(RunCheck, OutputsLineByLineWithTheSystemsOwnWording) {
  struct Output {
    const char* what;
    const char* ours;
    const char* theirs;
    const char* said;  // empty: they agree
  };
  const std::vector<std::string> systemText = {"The text of code 5."};
  const Output cases[] = {
      {"both empty", "", "", ""},
      {"the same lines", "a\nb\n", "a\nb\n", ""},
      {"the system's own words", "a\nThe text of code 5.\n\nb\n", "a\nText five.\n\nb\n", ""},
      {"no system text there", "a\nThe text of code 5.\nb\n", "a\n\nb\n",
       "output line 2 (a system message text): 'The text of code 5.' here, '' there"},
      {"a system text where another line is", "The text of code 5.\n", "x\n", ""},
      {"another line", "a\nb\n", "a\nc\n", "output line 2: 'b' here, 'c' there"},
      {"a line more there", "a\n", "a\nb\n", "output line 2 is only there: 'b'"},
      {"a line more here", "a\nb\n", "a\n", "output line 2 is only here: 'b'"},
      {"no output there", "a\n", "", "output line 1 is only here: 'a'"},
      {"the last line feed missing there", "a\n", "a",
       "the output ends with a line feed here, not there"},
  };
  for (const Output& c : cases) {
    EXPECT_EQ(run_check::outputDifference(c.ours, c.theirs, systemText), c.said) << c.what;
  }
}

// The "bytes=" field goes even when nothing follows it, as in a request with no input, and empty
// lines go too. The code, the sizes and whether the request was accepted stay, so these still
// count as differences.
TEST(RunCheck, DriverLogsWithoutTheBytesOfEachRequest) {
  const std::vector<std::string> logged = {
      "open accepted", "ioctl code=fff02804 in=4 out=8 bytes=aa 00 01 c0 accepted",
      "ioctl code=fff02808 in=0 out=4 bytes= refused", "", "close"};
  const std::vector<std::string> compared = {"open accepted",
                                             "ioctl code=fff02804 in=4 out=8 accepted",
                                             "ioctl code=fff02808 in=0 out=4 refused", "close"};
  EXPECT_EQ(run_check::comparableDriverLog(logged), compared);
}

}  // namespace
