/*
 * Checks the two built-in images by counting their lit pixels and testing that each lies inside a
 * given rectangle, with no pixel value other than 0 and 255. An edited image therefore needs its
 * case updated too.
 */
#include "lcd/images.h"

#include <gtest/gtest.h>

namespace {

struct ImageCase {
  const char* name;
  const LcdFrame* image;
  int litPixels;
  // The bounds are inclusive: columns 15 to 143 allow both 15 and 143 to be lit.
  int firstColumn, lastColumn, firstRow, lastRow;
};
void PrintTo(const ImageCase& c, std::ostream* os) { *os << c.name; }

class BuiltInImage : public testing::TestWithParam<ImageCase> {};

TEST_P(BuiltInImage, HasItsPixelCountWithinItsBounds) {
  const ImageCase& c = GetParam();
  int lit = 0;
  for (int row = 0; row < kLcdHeight; ++row) {
    for (int column = 0; column < kLcdWidth; ++column) {
      const std::uint8_t pixel = (*c.image)[row * kLcdWidth + column];
      ASSERT_TRUE(pixel == 0 || pixel == 255) << "row " << row << " column " << column;
      // Dark pixels may lie anywhere, so only lit ones are counted and tested against the bounds.
      if (pixel == 0) continue;
      ++lit;
      EXPECT_TRUE(row >= c.firstRow && row <= c.lastRow && column >= c.firstColumn &&
                  column <= c.lastColumn)
          << "lit pixel out of bounds at row " << row << " column " << column;
    }
  }
  EXPECT_EQ(lit, c.litPixels);
}

INSTANTIATE_TEST_SUITE_P(Images, BuiltInImage,
                         testing::Values(ImageCase{"title", &titleImage, 1943, 15, 143, 6, 36},
                                         ImageCase{"overlay", &overlayImage, 1122, 1, 41, 1, 41}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
