/*
 * Checks the grid's storage and its clipped copying. Rows must point into one block at multiples
 * of the width, a repeated size must keep that block, and a failed resize must leave an empty grid
 * that can be sized again. The paste cases number the source's cells, so a value copied to the
 * wrong place shows up.
 */
#include "canvas/Array2D.h"

#include <gtest/gtest.h>

#include <climits>
#include <new>
#include <ostream>

namespace {

// With base 0, row 5, column 9 holds 5009; values stay distinct while the grid is at most 1000
// wide.
void Number(Image& g, int base) {
  for (int r = 0; r < g.height; ++r)
    for (int c = 0; c < g.width; ++c) g.rows[r][c] = base + 1000 * r + c;
}

TEST(Array2D, EmptyAfterDefaultConstruction) {
  Image g;
  EXPECT_EQ(g.data, nullptr);
  EXPECT_EQ(g.rows, nullptr);
  EXPECT_EQ(g.width, 0);
  EXPECT_EQ(g.height, 0);
  g.Fill(3);  // nothing to write
  Image(0, 0).Fill(1);
}

TEST(Array2D, SetSizeLaysOutRowsAndFillWritesEveryElement) {
  Image g;
  g.SetSize(64, 64);
  g.Fill(7);
  ASSERT_EQ(g.width, 64);
  ASSERT_EQ(g.height, 64);
  for (int r = 0; r < 64; ++r) {
    EXPECT_EQ(g.rows[r], g.data + 64 * r);
  }
  for (int i = 0; i < 64 * 64; ++i) ASSERT_EQ(g.data[i], 7) << i;
}

TEST(Array2D, SetSizeToSameSizeKeepsBlocksAndValues) {
  Image g(64, 64);
  Number(g, 0);
  // Both addresses are kept, since equal values alone would not rule out a reallocation that
  // copied them.
  int* data = g.data;
  int** rows = g.rows;
  g.SetSize(64, 64);
  EXPECT_EQ(g.data, data);
  EXPECT_EQ(g.rows, rows);
  EXPECT_EQ(g.rows[63][63], 63063);
  EXPECT_EQ(g.rows[5][9], 5009);
}

TEST(Array2D, ResizeChangesShapeAndRowStarts) {
  Image g(64, 64);
  g.SetSize(3, 2);
  EXPECT_EQ(g.width, 3);
  EXPECT_EQ(g.height, 2);
  EXPECT_EQ(g.rows[0], g.data);
  EXPECT_EQ(g.rows[1], g.data + 3);

  g.SetSize(0, 4);  // no elements, every row starts at the block
  ASSERT_NE(g.rows, nullptr);
  for (int r = 0; r < 4; ++r) EXPECT_EQ(g.rows[r], g.data);
  g.Fill(1);
}

TEST(Array2D, FailedSetSizeLeavesAnEmptyGridThatStaysUsable) {
  // 2^62 doubles cannot be asked for: the allocation throws before reaching the allocator.
  Array2D<double> g(4, 4);
  EXPECT_THROW(g.SetSize(INT_MAX, INT_MAX), std::bad_alloc);
  EXPECT_EQ(g.data, nullptr);
  EXPECT_EQ(g.rows, nullptr);
  // Were the size still 4 x 4 here, the SetSize(4, 4) below could pass for an unchanged size and
  // leave the blocks null.
  EXPECT_EQ(g.width, 0);
  EXPECT_EQ(g.height, 0);
  g.SetSize(4, 4);  // the earlier size is allocated afresh, not skipped
  ASSERT_NE(g.data, nullptr);
  g.Fill(1.5);
  EXPECT_EQ(g.rows[3][3], 1.5);
}

// The expected columns run from max(0, dx) to min(destW, dx + 64), and rows likewise: dx = -63
// gives 0 to 1. All zeros mean no overlap.
struct PasteCase {
  const char* name;
  int destW, destH;
  int dx, dy;
  // Rectangle of destination elements expected to come from the source (exclusive ends).
  int c0, c1, r0, r1;
};

// GoogleTest finds this by argument-dependent lookup and prints a failing case with it.
void PrintTo(const PasteCase& p, std::ostream* os) {
  *os << p.name << ": " << p.destW << " x " << p.destH << " grid, source at (" << p.dx << ", "
      << p.dy << ")";
}

class Array2DPaste : public testing::TestWithParam<PasteCase> {};

TEST_P(Array2DPaste, CopiesTheClippedOverlapAndNothingElse) {
  const PasteCase& p = GetParam();
  Image source(64, 64);
  Number(source, 0);
  const Image& constSource = source;
  Image dest(p.destW, p.destH);
  // No source cell is negative, so -1 marks an untouched cell.
  dest.Fill(-1);

  EXPECT_EQ(&dest.Paste(constSource, p.dx, p.dy), &dest);

  for (int r = 0; r < dest.height; ++r) {
    for (int c = 0; c < dest.width; ++c) {
      const bool inside = c >= p.c0 && c < p.c1 && r >= p.r0 && r < p.r1;
      // The source is indexed only inside the rectangle; elsewhere r - dy or c - dx could fall
      // outside its 64 x 64 cells.
      const int expected = inside ? source.rows[r - p.dy][c - p.dx] : -1;
      ASSERT_EQ(dest.rows[r][c], expected) << "r=" << r << " c=" << c;
    }
  }
  EXPECT_EQ(source.rows[63][63], 63063);  // source untouched
}

// Case names become part of the test names, so they must be unique and free of spaces. In the last
// case, dx + 64 would overflow an int.
INSTANTIATE_TEST_SUITE_P(
    Cases, Array2DPaste,
    testing::Values(PasteCase{"CornerOfSourceIntoTinyGrid", 2, 2, -63, -63, 0, 1, 0, 1},
                    PasteCase{"ShiftedRightKeepsLeftColumns", 40, 40, 10, 0, 10, 40, 0, 40},
                    PasteCase{"Exact", 64, 64, 0, 0, 0, 64, 0, 64},
                    PasteCase{"InsideLargerGrid", 100, 90, 20, 13, 20, 84, 13, 77},
                    PasteCase{"WhollyRight", 40, 40, 40, 0, 0, 0, 0, 0},
                    PasteCase{"WhollyLeft", 40, 40, -64, 0, 0, 0, 0, 0},
                    PasteCase{"WhollyBelow", 40, 40, 0, 40, 0, 0, 0, 0},
                    PasteCase{"WhollyAbove", 40, 40, 0, -64, 0, 0, 0, 0},
                    PasteCase{"OffsetsNearIntLimitsCopyNothing", 40, 40, INT_MAX, INT_MIN, 0, 0, 0,
                              0}),
    [](const testing::TestParamInfo<PasteCase>& param) { return param.param.name; });

TEST(Array2D, PasteIntoEmptyGridDoesNothing) {
  Image source(64, 64);
  Number(source, 0);
  Image dest;
  dest.Paste(source, 0, 0);
  EXPECT_EQ(dest.data, nullptr);
}

}  // namespace
