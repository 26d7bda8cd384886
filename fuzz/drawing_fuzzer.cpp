// Fuzz target: the drawing calls with any text, row, column, position, width and scroll
// position. No call may write outside the frame, nor touch a pixel outside the cells its
// arguments name; what lands in those cells must be the glyphs of the text.
//
// Input: operation, flags, background seed, then row, x, position, extraWidth, scrollPosition
// and the glyph's character as coordinates (see Input::coordinate), then the text.
#include <algorithm>
#include <array>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "fuzz/fuzz_check.h"
#include "lcd/drawing.h"
#include "lcd/glyph_font.h"
#include "lcd/lcd_frame.h"

namespace {

class Input {
 public:
  Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  std::uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }

  // Mostly values near the frame, sometimes any 32-bit value or one at an edge of overflow.
  std::int32_t coordinate() {
    static constexpr std::int32_t kEdges[] = {INT32_MIN,
                                              INT32_MIN + 1,
                                              -357913942,
                                              -1000,
                                              -160,
                                              -43,
                                              -8,
                                              -7,
                                              -6,
                                              -5,
                                              -1,
                                              0,
                                              1,
                                              5,
                                              6,
                                              35,
                                              42,
                                              43,
                                              154,
                                              155,
                                              159,
                                              160,
                                              161,
                                              357913941,
                                              INT32_MAX - 5,
                                              INT32_MAX};
    const std::uint8_t selector = byte();
    switch (selector % 4) {
      case 0:
        return static_cast<std::int32_t>(byte() % 200) - 20;
      case 1:
        return static_cast<std::int8_t>(byte());
      case 2: {
        std::uint32_t value = 0;
        for (int i = 0; i < 4; ++i) value |= std::uint32_t{byte()} << (8 * i);
        return static_cast<std::int32_t>(value);
      }
      default:
        return kEdges[byte() % std::size(kEdges)];
    }
  }

  std::string rest() {
    std::string text(reinterpret_cast<const char*>(data_ + at_), size_ - at_);
    at_ = size_;
    return text;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

// The frame between guard bytes, each side larger than a row, on the heap so that the
// sanitizer watches beyond the guards too.
constexpr std::size_t kGuardBytes = 256;
constexpr std::uint8_t kGuard = 0xA5;
struct GuardedFrame {
  std::array<std::uint8_t, kGuardBytes> before;
  LcdFrame frame;
  std::array<std::uint8_t, kGuardBytes> after;
};
static_assert(offsetof(GuardedFrame, frame) == kGuardBytes);
static_assert(sizeof(GuardedFrame) == 2 * kGuardBytes + kLcdFrameBytes);

bool guardsIntact(const GuardedFrame& g) {
  for (std::size_t i = 0; i < kGuardBytes; ++i)
    if (g.before[i] != kGuard || g.after[i] != kGuard) return false;
  return true;
}

// Any byte values, not only 0 and 255, so a copy from the wrong place shows.
void fillBackground(LcdFrame& frame, std::uint8_t seed) {
  std::uint32_t state = 0x9E3779B9u ^ seed;
  for (auto& pixel : frame) {
    state = state * 1664525u + 1013904223u;
    pixel = static_cast<std::uint8_t>(state >> 24);
  }
}

// For each frame column, the column of the glyph cell i (0 <= i < count) starting at x + 6 i
// that covers it, or -1.
std::array<int, kLcdWidth> cellColumns(std::int64_t x, std::int64_t count) {
  std::array<int, kLcdWidth> columns;
  for (int column = 0; column < kLcdWidth; ++column) {
    const std::int64_t offset = column - x;
    const bool covered = offset >= 0 && offset % 6 < kGlyphWidth && offset / 6 < count;
    columns[static_cast<std::size_t>(column)] = covered ? static_cast<int>(offset % 6) : -1;
  }
  return columns;
}

// Draws `count` glyph cells starting at column x, cell i showing character `text[i]`, into a
// model frame, clipped pixel by pixel.
void drawModel(LcdFrame& frame, const unsigned char* text, std::int64_t count, std::int64_t row,
               std::int64_t x) {
  const auto columns = cellColumns(x, count);
  for (int r = 0; r < kGlyphHeight; ++r) {
    const std::int64_t frameRow = row + r;
    if (frameRow < 0 || frameRow >= kLcdHeight) continue;
    for (int column = 0; column < kLcdWidth; ++column) {
      const int c = columns[static_cast<std::size_t>(column)];
      if (c < 0) continue;
      const int glyph = glyphIndexFor(text[(column - x) / 6]);
      frame[static_cast<std::size_t>(frameRow * kLcdWidth + column)] = glyphFont.pixel(glyph, r, c);
    }
  }
}

// Every pixel outside rows row..row+7 and the cells x + 6 i .. x + 6 i + 4 (0 <= i < cells)
// is as it was.
bool unchangedOutsideCells(const LcdFrame& now, const LcdFrame& was, std::int64_t row,
                           std::int64_t x, std::int64_t cells) {
  const auto columns = cellColumns(x, cells);
  for (int r = 0; r < kLcdHeight; ++r) {
    const bool rowInCells = r >= row && r < row + kGlyphHeight;
    for (int column = 0; column < kLcdWidth; ++column) {
      const bool inCell = rowInCells && columns[static_cast<std::size_t>(column)] >= 0;
      const std::size_t i = static_cast<std::size_t>(r * kLcdWidth + column);
      if (!inCell && now[i] != was[i]) return false;
    }
  }
  return true;
}

void checkGlyph(GuardedFrame& g, std::int32_t character, std::int32_t row, std::int32_t x,
                std::int32_t position) {
  const LcdFrame before = g.frame;
  drawGlyph(character, row, x, g.frame, position);
  fuzzCheck(guardsIntact(g), "drawGlyph writes only inside the frame");
  const std::int64_t left = std::int64_t{x} + 6 * std::int64_t{position};
  fuzzCheck(unchangedOutsideCells(g.frame, before, row, left, 1),
            "drawGlyph touches only its cell");
  LcdFrame expected = before;
  const auto byte = static_cast<unsigned char>(character);
  drawModel(expected, &byte, 1, row, left);
  fuzzCheck(g.frame == expected, "drawGlyph draws the character's glyph opaquely");
}

void checkText(GuardedFrame& g, const char* text, std::int32_t row, std::int32_t x) {
  const LcdFrame before = g.frame;
  drawText(text, row, x, g.frame);
  fuzzCheck(guardsIntact(g), "drawText writes only inside the frame");
  const std::int64_t length = text == nullptr ? 0 : static_cast<std::int64_t>(std::strlen(text));
  fuzzCheck(unchangedOutsideCells(g.frame, before, row, x, length),
            "drawText touches only the cells of its characters");
  LcdFrame expected = before;
  if (text != nullptr)
    drawModel(expected, reinterpret_cast<const unsigned char*>(text), length, row, x);
  fuzzCheck(g.frame == expected, "drawText draws character i in cell i");
}

void checkScrolling(GuardedFrame& g, const char* text, std::int32_t row, std::int32_t x,
                    std::int32_t extraWidth) {
  const LcdFrame before = g.frame;
  const std::uint32_t p = scrollPosition;
  drawScrollingText(text, row, x, g.frame, extraWidth);
  fuzzCheck(guardsIntact(g), "drawScrollingText writes only inside the frame");

  const std::int64_t length = text == nullptr ? 0 : static_cast<std::int64_t>(std::strlen(text));
  const std::int64_t window = 19 + std::int64_t{extraWidth / 6};
  fuzzCheck(unchangedOutsideCells(g.frame, before, row, x, window),
            "drawScrollingText touches only the cells of its window");

  const std::uint32_t next = scrollPosition;
  fuzzCheck(next == 0 || next == p + 1, "the window moves on by one or starts over");
  // Window cell i shows character first + i, for first = the old position or 0; cells past
  // the text's end keep what they held.
  auto drawnFrom = [&](std::uint64_t first) {
    LcdFrame expected = before;
    if (first < static_cast<std::uint64_t>(length)) {
      const std::int64_t count =
          std::min<std::int64_t>(window, length - static_cast<std::int64_t>(first));
      drawModel(expected, reinterpret_cast<const unsigned char*>(text) + first, count, row, x);
    }
    return g.frame == expected;
  };
  const bool fromOld = next == p + 1 && drawnFrom(p);
  const bool fromStart = next == 0 && drawnFrom(0);
  fuzzCheck(fromOld || fromStart, "drawScrollingText draws the window's characters");
  // Whenever the position arithmetic cannot wrap around, a text that fits is drawn from its
  // first character.
  const bool noWrap = extraWidth >= 0 && std::uint64_t{p} + std::uint64_t(extraWidth / 6) + 18 <
                                             (std::uint64_t{1} << 32);
  if (noWrap && length <= window) fuzzCheck(fromStart || p == 0, "a text that fits starts at 0");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Input in(data, size);
  const std::uint8_t operation = in.byte();
  const std::uint8_t flags = in.byte();
  const std::uint8_t background = in.byte();
  const std::int32_t row = in.coordinate();
  const std::int32_t x = in.coordinate();
  const std::int32_t position = in.coordinate();
  const std::int32_t extraWidth = in.coordinate();
  const auto scroll = static_cast<std::uint32_t>(in.coordinate());
  // Any 32-bit value: only its low byte counts.
  const std::int32_t character = in.coordinate();
  const std::string text = in.rest();
  // The text ends at its first NUL, as the C string the calls take.
  const char* textArgument = (flags & 1) != 0 ? nullptr : text.c_str();

  auto guarded = std::make_unique<GuardedFrame>();
  guarded->before.fill(kGuard);
  guarded->after.fill(kGuard);
  fillBackground(guarded->frame, background);

  switch (operation % 5) {
    case 0:
      checkGlyph(*guarded, character, row, x, position);
      break;
    case 1:
      checkText(*guarded, textArgument, row, x);
      break;
    case 2: {
      // Several calls in a row, as the screen makes them, so the window wraps.
      scrollPosition = scroll;
      const int calls = 1 + ((flags >> 1) & 7);
      for (int i = 0; i < calls; ++i) checkScrolling(*guarded, textArgument, row, x, extraWidth);
      break;
    }
    case 3: {
      // A dense overlay of any bytes, or the text's bytes over and over (sparse where it
      // holds NULs).
      LcdFrame overlay;
      fillBackground(overlay, static_cast<std::uint8_t>(flags ^ background));
      if ((flags & 2) == 0) {
        for (std::size_t i = 0; i < kLcdFrameBytes; ++i)
          overlay[i] = text.empty() ? 0 : static_cast<std::uint8_t>(text[i % text.size()]);
      }
      const LcdFrame before = guarded->frame;
      mergeOverlay(guarded->frame, overlay);
      fuzzCheck(guardsIntact(*guarded), "mergeOverlay writes only inside the frame");
      for (std::size_t i = 0; i < kLcdFrameBytes; ++i)
        fuzzCheck(guarded->frame[i] == (overlay[i] != 0 ? 255 : before[i]),
                  "mergeOverlay lights exactly the overlay's pixels");
      break;
    }
    default: {
      LcdFrame image;
      for (std::size_t i = 0; i < kLcdFrameBytes; ++i)
        image[i] = text.empty() ? static_cast<std::uint8_t>(i)
                                : static_cast<std::uint8_t>(text[i % text.size()]);
      copyImage(guarded->frame, image);
      fuzzCheck(guardsIntact(*guarded), "copyImage writes only inside the frame");
      fuzzCheck(guarded->frame == image, "copyImage copies every pixel");
      break;
    }
  }
  return 0;
}
