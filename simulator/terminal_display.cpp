/*
 * Draws the latest frame on the terminal and turns key presses into soft-button words. start()
 * switches the terminal over, show() stores a frame and draws it, and a background thread draws
 * the stored frame again when the window changes size; mutex_ keeps these from mixing. The saved
 * settings and the resize pipe are file-level variables because signal handlers and the exit hook
 * have no object to work on. Leaving by restore(), exit or an ending signal leads to the same
 * restoreTerminal().
 */
#include "simulator/terminal_display.h"

#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "simulator/display_layout.h"

namespace {

termios savedTerminal;
volatile sig_atomic_t terminalSaved = 0;
volatile sig_atomic_t screenTaken = 0;
int resizePipe[2] = {-1, -1};

// Uses write() and not stdio, whose buffers and locks must not be touched in a signal handler. A
// partial write goes on with the rest; an error gives up.
void writeAll(const char* text) {
  for (std::size_t left = std::strlen(text); left > 0;) {
    const ssize_t n = ::write(STDOUT_FILENO, text, left);
    if (n <= 0) return;
    text += n;
    left -= static_cast<std::size_t>(n);
  }
}

// Safe in a signal handler. The line break ends the status line on a
// terminal without an alternate screen; on the others it goes with that
// screen, and the shell's screen comes back as it was.
void restoreTerminal() {
  // Each flag is cleared as its part is undone, so restore(), the exit hook and a signal handler
  // can all call this and the later calls do nothing.
  if (screenTaken) {
    screenTaken = 0;
    writeAll("\r\n\x1b[?1049l\x1b[?25h");
  }
  if (terminalSaved) {
    terminalSaved = 0;
    tcflush(STDIN_FILENO, TCIFLUSH);  // keys not read stay out of the shell
    tcsetattr(STDIN_FILENO, TCSANOW, &savedTerminal);
  }
}

// Raising the signal again under its default action lets the parent see a process ended by that
// signal, not a normal exit.
void onEndingSignal(int signal) {
  restoreTerminal();
  ::signal(signal, SIG_DFL);
  ::raise(signal);
}

// Drawing takes a lock and allocates memory, which a handler must not do, so it only wakes
// watchResizes() with a byte whose value means nothing. errno is put back for the code that was
// interrupted.
void onResize(int) {
  const int savedErrno = errno;
  const char byte = 0;
  [[maybe_unused]] const ssize_t ignored = ::write(resizePipe[1], &byte, 1);
  errno = savedErrno;
}

TextSize terminalSize() {
  winsize size{};
  // Output that is no terminal, or one that reports zero columns, is treated as 80 x 24.
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_col == 0) return {80, 24};
  return {size.ws_col, size.ws_row};
}

// Tries the long text, then a short one, and cuts that to the width, since a wrapped line would
// spoil the picture. Lengths are counted in bytes.
std::string statusLine(const std::string& title, std::uint64_t frameIndex, std::uint64_t timeMs,
                       int columns) {
  char text[256];
  std::snprintf(text, sizeof text,
                " %s   frame %llu  t=%llu ms   ',' or <- : back   '.' or -> : forward   q : quit",
                title.c_str(), static_cast<unsigned long long>(frameIndex),
                static_cast<unsigned long long>(timeMs));
  std::string line = text;
  if (static_cast<int>(line.size()) > columns) {
    std::snprintf(text, sizeof text, " %s  #%llu  %llu ms  , back  . forward  q quit",
                  title.c_str(), static_cast<unsigned long long>(frameIndex),
                  static_cast<unsigned long long>(timeMs));
    line = text;
  }
  if (static_cast<int>(line.size()) > columns) line.resize(static_cast<std::size_t>(columns));
  return line;
}

}  // namespace

TerminalDisplay::TerminalDisplay() = default;

TerminalDisplay::~TerminalDisplay() { restore(); }

void TerminalDisplay::start(const std::string& title) {
  std::lock_guard lock(mutex_);
  title_ = title;
  if (isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &savedTerminal) == 0) {
    terminalSaved = 1;
    termios raw = savedTerminal;
    // Keys arrive without Enter and without echo. ISIG stays on, so Ctrl-C still sends SIGINT, and
    // the output flags stay as they were, so '\n' still returns to the first column.
    raw.c_lflag &= ~(ICANON | ECHO);
    // With both at zero, a read returns at once even when no key is waiting.
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    tcsetattr(STDIN_FILENO, TCSANOW, &raw);
  }
  // The applet may end the process from deep inside; leave the terminal sane.
  std::atexit([] {
    std::fflush(stdout);
    restoreTerminal();
  });
  // The pipe has to exist before the handler is installed, as onResize writes to it. It is made
  // once per process.
  if (resizePipe[0] < 0 && ::pipe(resizePipe) == 0) {
    struct sigaction action {};
    action.sa_handler = onResize;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    sigaction(SIGWINCH, &action, nullptr);
    std::thread([this] { watchResizes(); }).detach();
  }
  // Ctrl-C and the like end the process without atexit.
  for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
    struct sigaction action {};
    action.sa_handler = onEndingSignal;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
  }
  // Text still in stdio's buffer goes out first, or it would appear on the alternate screen.
  std::fflush(stdout);
  screenTaken = 1;
  writeAll("\x1b[?1049h\x1b[2J\x1b[?25l");
  started_ = true;
}

// Redraws on every resize, without waiting for the applet's next frame.
void TerminalDisplay::watchResizes() {
  pollfd fd{resizePipe[0], POLLIN, 0};
  for (;;) {
    // poll() is not resumed after a signal even with SA_RESTART, so an interrupted wait simply
    // starts again.
    if (::poll(&fd, 1, -1) <= 0) continue;
    char bytes[64];
    // Taking up to 64 bytes at once merges a burst of resizes into one redraw.
    if (::read(resizePipe[0], bytes, sizeof bytes) <= 0) continue;
    std::lock_guard lock(mutex_);
    if (started_) draw(true);
  }
}

void TerminalDisplay::draw(bool clear) {
  const TextSize terminal = terminalSize();
  // A new frame is written over the old one from the top left, which avoids flicker; after a
  // resize the layout may differ, so the screen is cleared first.
  std::string screen = clear ? "\x1b[2J\x1b[H" : "\x1b[H";
  const auto layout = chooseLayout(terminal.columns, terminal.rows);
  if (!layout) {
    screen += tooSmallText(terminal.columns, terminal.rows);
    screen += "\x1b[K";
  } else if (hasFrame_) {
    const TextSize picture = renderedSize(layout->rendering, 160, 43);
    const std::string bar = layout->framed ? "+" + std::string(picture.columns, '-') + "+\n" : "";
    const char* side = layout->framed ? "|" : "";
    screen += bar;
    const std::string body = renderFrame(layout->rendering, frame_.data(), 160, 43);
    for (std::size_t start = 0; start < body.size();) {
      // renderFrame ends each line with '\n', so the search finds one every time and the loop
      // moves on.
      const std::size_t end = body.find('\n', start);
      screen += side;
      screen.append(body, start, end - start);
      screen += side;
      screen += '\n';
      start = end + 1;
    }
    screen += bar;
    // No line break follows the status line, since one on the last row would scroll the picture.
    screen += statusLine(title_, frameIndex_, timeMs_, terminal.columns);
    screen += "\x1b[K";
  }
  std::fwrite(screen.data(), 1, screen.size(), stdout);
  std::fflush(stdout);
}

void TerminalDisplay::show(const std::uint8_t* pixels, std::uint64_t frameIndex,
                           std::uint64_t timeMs) {
  std::lock_guard lock(mutex_);
  if (!started_) return;
  // Copies a full 160 x 43 bytes, so pixels must hold that many; the copy lets a later resize
  // redraw without the caller.
  std::copy(pixels, pixels + frame_.size(), frame_.begin());
  frameIndex_ = frameIndex;
  timeMs_ = timeMs;
  hasFrame_ = true;
  draw(false);
}

void TerminalDisplay::restore() {
  std::lock_guard lock(mutex_);
  if (started_) {
    // Buffered drawing must go out before the alternate screen is left, or it would land on the
    // shell's screen.
    std::fflush(stdout);
    restoreTerminal();
  }
  started_ = false;
}

// Takes in all waiting input but reports one key per call: ",.q" gives 4, 8 and -1 over three
// calls. Other bytes are dropped, and 0 means no key.
int TerminalDisplay::pollKey() {
  std::lock_guard lock(mutex_);
  if (!started_ && !keysOnly_) return 0;
  char buffer[16];
  pollfd fd{STDIN_FILENO, POLLIN, 0};
  while (::poll(&fd, 1, 0) > 0 && (fd.revents & POLLIN)) {
    const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (n <= 0) break;
    pendingInput_.append(buffer, static_cast<std::size_t>(n));
  }
  while (!pendingInput_.empty()) {
    if (pendingInput_.rfind("\x1b[D", 0) == 0) {
      pendingInput_.erase(0, 3);
      return 4;
    }
    if (pendingInput_.rfind("\x1b[C", 0) == 0) {
      pendingInput_.erase(0, 3);
      return 8;
    }
    // An arrow key may arrive in pieces: ESC and '[' give 0 and stay queued, and once 'D' follows
    // the next call returns 4.
    if (pendingInput_[0] == '\x1b' && pendingInput_.size() < 3) return 0;  // rest still coming
    const char key = pendingInput_[0];
    pendingInput_.erase(0, 1);
    if (key == ',') return 4;
    if (key == '.') return 8;
    if (key == 'q' || key == 'Q') return -1;
  }
  return 0;
}
