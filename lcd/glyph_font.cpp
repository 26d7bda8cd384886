// The glyphs are kept as pictures: bands of 11 glyphs, 8 rows each, a glyph 5 columns wide
// and its neighbour 6 columns on; '#' is a lit pixel. They become the byte table at compile
// time.
#include "lcd/glyph_font.h"

#include <string_view>

namespace {

// Changing this means rearranging the pictures, because a glyph's number is its place in them,
// read band by band from left to right.
constexpr int kGlyphsPerBand = 11;
// The division drops a remainder, so the glyph count has to be a multiple of 11; otherwise
// buildFont would index past the last band.
constexpr int kBandCount = kGlyphCount / kGlyphsPerBand;
// Eleven glyphs at 6 columns each, less the gap that the last one does not have: 6 * 11 - 1 = 65.
constexpr std::size_t kBandColumns = 6 * kGlyphsPerBand - 1;

using Band = std::array<std::string_view, kGlyphHeight>;

// clang-format off
constexpr std::array<Band, kBandCount> kGlyphArt = {{
       //A     B     C     D     E     F     G     H     I     J     K
    {{
        "..... ..... ..... ..... ..... ..... ..... ..... ..... ..... .....",
        ".###. ####. .###. ####. ##### ##### .###. #...# .###. ..### #...#",
        "#...# #...# #...# #...# #.... #.... #...# #...# ..#.. ...#. #..#.",
        "#...# ####. #.... #...# ####. ####. #.... #...# ..#.. ...#. ###..",
        "##### #...# #.... #...# #.... #.... #.### ##### ..#.. ...#. #..#.",
        "#...# #...# #...# #...# #.... #.... #...# #...# ..#.. #..#. #...#",
        "#...# ####. .###. ####. ##### #.... .#### #...# .###. .##.. #...#",
        "..... ..... ..... ..... ..... ..... ..... ..... ..... ..... .....",
    }},
       //L     M     N     O     P     Q     R     S     T     U     V
    {{
        "..... ..... ..... ..... ..... ..... ..... ..... ..... ..... .....",
        "#.... #...# #...# .###. ####. .###. ####. .#### ##### #...# #...#",
        "#.... ##.## ##..# #...# #...# #...# #...# #.... ..#.. #...# #...#",
        "#.... #.#.# #.#.# #...# #...# #...# #...# .###. ..#.. #...# #...#",
        "#.... #...# #..## #...# ####. #.#.# ####. ....# ..#.. #...# #...#",
        "#.... #...# #...# #...# #.... #..#. #..#. ....# ..#.. #...# .#.#.",
        "##### #...# #...# .###. #.... .##.# #...# ####. ..#.. .###. ..#..",
        "..... ..... ..... ..... ..... ..... ..... ..... ..... ..... .....",
    }},
       //W     X     Y     Z     a     b     c     d     e     f     g
    {{
        "..... ..... ..... ..... ..... ..... ..... ..... ..... ..... .....",
        "#...# #...# #...# ##### ..... #.... ..... ....# ..... ..##. .....",
        "#...# .#.#. #...# ...#. .###. #.##. .#### .##.# .###. .#..# .####",
        "#...# ..#.. .#.#. ..#.. ....# ##..# #.... #..## #...# .#... #...#",
        "#.#.# ..#.. ..#.. .#... .#### #...# #.... #...# ##### ###.. .####",
        "#.#.# .#.#. ..#.. #.... #...# #...# #.... #...# #.... .#... ....#",
        ".#.#. #...# ..#.. ##### .#### ####. .#### .#### .###. .#... .###.",
        "..... ..... ..... ..... ..... ..... ..... ..... ..... ..... .....",
    }},
       //h     i     j     k     l     m     n     o     p     q     r
    {{
        "..... ..... ..... ..... ..... ..... ..... ..... ..... ..... .....",
        "#.... ..#.. ...#. #.... .##.. ..... ..... ..... ..... ..... .....",
        "#.##. ..... ..... #..#. ..#.. ##.#. #.##. .###. ####. .#### #.##.",
        "##..# .##.. ..##. #.#.. ..#.. #.#.# ##..# #...# #...# #...# ##..#",
        "#...# ..#.. ...#. ##... ..#.. #.#.# #...# #...# ####. .#### #....",
        "#...# ..#.. #..#. #.#.. ..#.. #...# #...# #...# #.... ....# #....",
        "#...# .###. .##.. #..#. .###. #...# #...# .###. #.... ....# #....",
        "..... ..... ..... ..... ..... ..... ..... ..... ..... ..... .....",
    }},
       //s     t     u     v     w     x     y     z     0     1     2
    {{
        "..... ..... ..... ..... ..... ..... ..... ..... ..... ..... .....",
        "..... .#... ..... ..... ..... ..... ..... ..... .###. ..#.. .###.",
        ".#### ###.. #...# #...# #...# #...# #...# ##### #..## .##.. #...#",
        "#.... .#... #...# #...# #...# .#.#. #...# ...#. #.#.# ..#.. ...#.",
        ".###. .#... #...# #...# #.#.# ..#.. .#### ..#.. ##..# ..#.. ..#..",
        "....# .#..# #..## .#.#. #.#.# .#.#. ....# .#... #...# ..#.. .#...",
        "####. ..##. .##.# ..#.. .#.#. #...# .###. ##### .###. .###. #####",
        "..... ..... ..... ..... ..... ..... ..... ..... ..... ..... .....",
    }},
       //3     4     5     6     7     8     9     !     @     %     (
    {{
        "..... ..... ..... ..... ..... ..... ..... ..... ..... ..... .....",
        "####. ...#. ##### ..##. ##### .###. .###. ..#.. .###. ##..# ...#.",
        "....# ..##. #.... .#... ....# #...# #...# ..#.. #...# ##.#. ..#..",
        ".###. .#.#. ####. ####. ...#. .###. #...# ..#.. #.### ..#.. .#...",
        "....# #..#. ....# #...# ..#.. #...# .#### ..#.. #.#.# .#... .#...",
        "....# ##### #...# #...# .#... #...# ...#. ..... #.##. #..## ..#..",
        "####. ...#. .###. .###. .#... .###. .##.. ..#.. .###. ...## ...#.",
        "..... ..... ..... ..... ..... ..... ..... ..... ..... ..... .....",
    }},
       //)     *     +     -     /     =     &     .     space <     >
    {{
        "..... ..... ..... ..... ..... ..... ..... ..... ..... ..... .....",
        ".#... ..... ..... ..... ....# ..... .##.. ..... ..... ....# #....",
        "..#.. ..#.. ..#.. ..... ...#. ..... #..#. ..... ..... ...## ##...",
        "...#. #.#.# ..#.. ..... ..#.. ##### .##.. ..... ..... ..### ###..",
        "...#. .###. ##### ##### ..#.. ..... #.#.# ..... ..... .#### ####.",
        "..#.. #.#.# ..#.. ..... .#... ##### #..#. ..... ..... ..### ###..",
        ".#... ..#.. ..#.. ..... #.... ..... .##.# ..... ..... ...## ##...",
        "..... ..... ..... ..... ..... ..... ..... ..#.. ..... ....# #....",
    }},
}};
// clang-format on

constexpr bool artIsWellFormed() {
  // buildFont reads the pictures without checks of its own and takes anything but '#' as dark, so
  // a typing slip would silently become a wrong pixel. This turns it into a build error.
  for (const Band& band : kGlyphArt) {
    for (std::string_view line : band) {
      // Also catches a row or band left out of the table, since its text would be empty.
      if (line.size() != kBandColumns) return false;
      for (std::size_t i = 0; i < line.size(); ++i) {
        // Columns 5, 11, 17 and so on up to 59 are the gaps between glyphs.
        const bool gap = i % 6 == 5;
        if (gap ? line[i] != ' ' : (line[i] != '.' && line[i] != '#')) return false;
      }
    }
  }
  return true;
}
static_assert(artIsWellFormed(), "every glyph row is five of '.' or '#', glyphs one space apart");

// Cuts each glyph out of its band and stores its rows one after another without the gap column,
// the layout from which drawGlyph copies rows of kGlyphWidth bytes.
constexpr GlyphFont buildFont() {
  GlyphFont font{};
  for (int g = 0; g < kGlyphCount; ++g) {
    const Band& band = kGlyphArt[static_cast<std::size_t>(g / kGlyphsPerBand)];
    // Glyph 37, the letter l, is in band 37 / 11 = 3 at place 37 % 11 = 4, so its picture starts
    // at column 24.
    const std::size_t left = 6 * static_cast<std::size_t>(g % kGlyphsPerBand);
    for (int r = 0; r < kGlyphHeight; ++r) {
      for (int c = 0; c < kGlyphWidth; ++c) {
        const char art = band[static_cast<std::size_t>(r)][left + static_cast<std::size_t>(c)];
        // Dark pixels are stored as well as lit ones because drawGlyph copies whole cells and so
        // overwrites what was there. Row 2, column 3 lands 5 * 2 + 3 = 13 bytes into the glyph.
        font.table[kGlyphBytes * static_cast<std::size_t>(g) +
                   static_cast<std::size_t>(kGlyphWidth * r + c)] = art == '#' ? 255 : 0;
      }
    }
  }
  return font;
}

}  // namespace

// constinit makes the build fail if the table could not be made at compile time, so code that runs
// during static initialisation can already draw with it.
constinit const GlyphFont glyphFont = buildFont();

namespace {

// Gives the place of a character's picture in kGlyphArt. The numbers are tied to the order of the
// pictures there, and nothing checks that the two agree: moving or adding a glyph means changing
// both.
constexpr int glyphRule(std::uint8_t byte) {
  if (byte >= 'A' && byte <= 'Z') return byte - 'A';
  // Lower case follows the 26 capitals: c is 26 + 2 = 28, which is band 2, place 6.
  if (byte >= 'a' && byte <= 'z') return 26 + (byte - 'a');
  // The digits follow both alphabets, 26 + 26 = 52, so 9 is 61 and the signs start at 62.
  if (byte >= '0' && byte <= '9') return 52 + (byte - '0');
  switch (byte) {
    case '!':
      return 62;
    case '@':
      return 63;
    case '%':
      return 64;
    case '(':
      return 65;
    case ')':
      return 66;
    case '*':
      return 67;
    case '+':
      return 68;
    case '-':
      return 69;
    case '/':
      return 70;
    case '=':
      return 71;
    case '&':
      return 72;
    case '.':
      return 73;
    // Skips 74, the empty picture between '.' and '<' in the last band.
    case '<':
      return 75;
    case '>':
      return 76;
    // The space has no case of its own and ends up here, together with control characters, signs
    // without a picture such as ',' and ':', and the bytes from 128 up. Every byte therefore gets
    // an index.
    default:
      return kBlankGlyph;
  }
}

constexpr std::array<std::uint8_t, 256> buildIndexTable() {
  std::array<std::uint8_t, 256> table{};
  // The counter is an int because a std::uint8_t would wrap from 255 to 0 and the loop would never
  // end.
  for (int byte = 0; byte < 256; ++byte)
    table[static_cast<std::size_t>(byte)] =
        static_cast<std::uint8_t>(glyphRule(static_cast<std::uint8_t>(byte)));
  return table;
}

}  // namespace

// With one entry for each byte value, an index cut to a byte is always in range, so drawGlyph can
// look it up without a check.
constinit const std::array<std::uint8_t, 256> glyphIndexTable = buildIndexTable();

int glyphIndexFor(std::int32_t character) {
  // Only the low 8 bits count: 0x141 is looked up as 0x41, the letter A, and a negative value from
  // a signed char finds the entry of its byte, -1 that of 0xFF.
  return glyphIndexTable[static_cast<std::uint8_t>(character)];
}
