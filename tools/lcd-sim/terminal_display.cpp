/*
 * Draws frames on the terminal with escape codes and turns key presses into button words. start()
 * saves the terminal settings and switches to unbuffered, silent input; until then show() and
 * pollKey() do nothing. The saved settings are shared by the whole process, so that restore(), the
 * destructor and the exit handler can all put them back.
 */
#include "tools/lcd-sim/terminal_display.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace {

termios savedTerminal;
bool terminalSaved = false;

// Can run twice, from restore() and again at exit. The flag keeps the second run from setting the
// terminal again, and showing the cursor twice changes nothing.
void restoreTerminal() {
  if (terminalSaved) {
    tcsetattr(STDIN_FILENO, TCSANOW, &savedTerminal);
    terminalSaved = false;
  }
  std::fputs("\x1b[?25h", stdout);
  std::fflush(stdout);
}

}  // namespace

std::string renderHalfBlocks(const std::uint8_t* pixels, int width, int height) {
  std::string out;
  for (int y = 0; y < height; y += 2) {
    for (int x = 0; x < width; ++x) {
      const bool top = pixels[y * width + x] != 0;
      // An odd height leaves the last row without a partner, which counts as dark: 43 rows give 22
      // lines.
      const bool bottom = y + 1 < height && pixels[(y + 1) * width + x] != 0;
      out += top && bottom ? "\u2588" : top ? "\u2580" : bottom ? "\u2584" : " ";
    }
    out += '\n';
  }
  return out;
}

TerminalDisplay::TerminalDisplay() = default;

TerminalDisplay::~TerminalDisplay() { restore(); }

void TerminalDisplay::start(const std::string& title) {
  title_ = title;
  if (isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &savedTerminal) == 0) {
    terminalSaved = true;
    termios raw = savedTerminal;
    raw.c_lflag &= ~(ICANON | ECHO);
    // With both at 0, a read returns at once even when no input is waiting.
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    tcsetattr(STDIN_FILENO, TCSANOW, &raw);
  }
  // The applet may end the process from deep inside; leave the terminal sane.
  std::atexit(restoreTerminal);
  std::fputs("\x1b[2J\x1b[?25l", stdout);
  std::fflush(stdout);
  started_ = true;
}

void TerminalDisplay::show(const std::uint8_t* pixels, std::uint64_t frameIndex,
                           std::uint64_t timeMs) {
  if (!started_) return;
  // Moves the cursor home without clearing, so the new frame overwrites the old one.
  std::string screen = "\x1b[H";
  const std::string bar(160, '-');
  screen += '+';
  screen += bar;
  screen += "+\n";
  const std::string body = renderHalfBlocks(pixels, 160, 43);
  std::size_t start = 0;
  while (start < body.size()) {
    // Split at line ends, since a block character takes three bytes and a space one, so rows
    // differ in byte length.
    const std::size_t end = body.find('\n', start);
    screen += '|';
    screen.append(body, start, end - start);
    screen += "|\n";
    start = end + 1;
  }
  screen += '+';
  screen += bar;
  screen += "+\n";
  char status[160];
  std::snprintf(status, sizeof status,
                " %s   frame %llu  t=%llu ms   ',' or <- : back   '.' or -> : forward   q : quit"
                "\x1b[K\n",
                title_.c_str(), static_cast<unsigned long long>(frameIndex),
                static_cast<unsigned long long>(timeMs));
  screen += status;
  std::fwrite(screen.data(), 1, screen.size(), stdout);
  std::fflush(stdout);
}

void TerminalDisplay::note(const std::string& text) {
  std::printf("%s\n", text.c_str());
  std::fflush(stdout);
}

void TerminalDisplay::restore() {
  if (started_) restoreTerminal();
  started_ = false;
}

int TerminalDisplay::pollKey() {
  if (!started_) return 0;
  char buffer[16];
  pollfd fd{STDIN_FILENO, POLLIN, 0};
  // Takes in all waiting input first; what one call does not use stays in pendingInput_ for the
  // next.
  while (::poll(&fd, 1, 0) > 0 && (fd.revents & POLLIN)) {
    const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (n <= 0) break;
    pendingInput_.append(buffer, static_cast<std::size_t>(n));
  }
  while (!pendingInput_.empty()) {
    // An arrow key arrives as three bytes and must be matched whole, before the single-byte keys.
    if (pendingInput_.rfind("\x1b[D", 0) == 0) {
      pendingInput_.erase(0, 3);
      return 4;
    }
    if (pendingInput_.rfind("\x1b[C", 0) == 0) {
      pendingInput_.erase(0, 3);
      return 8;
    }
    // If only the first two bytes are in, they are kept, and a later call finds the full sequence.
    if (pendingInput_[0] == '\x1b' && pendingInput_.size() < 3) return 0;  // rest still coming
    // A byte that matches no key is dropped, and the loop tries the next.
    const char key = pendingInput_[0];
    pendingInput_.erase(0, 1);
    if (key == ',') return 4;
    if (key == '.') return 8;
    if (key == 'q' || key == 'Q') return -1;
  }
  return 0;
}
