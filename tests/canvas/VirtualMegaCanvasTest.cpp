/*
 * Checks GetRegion through the status it returns, the cells it writes, the FillTile calls it makes
 * and the tables it links. Most tests use CountingCanvas, whose calls list records the pixel
 * origin of each tile asked for and whose ValueAt gives the value a pixel must show. That list
 * grows from request to request, so a test that counts the work of a later request clears it or
 * notes its size first. Tiles are 64 pixels a side, and Street, Town and City have 64 cells a side
 * under a Region of 256, which gives the table indices looked up here.
 */
#include "canvas/VirtualMegaCanvas.h"

#include <gtest/gtest.h>

#include <climits>
#include <ostream>
#include <utility>
#include <vector>

#include "tests/support/CountingCanvas.h"

namespace {

using Calls = std::vector<std::pair<int, int>>;

// Destination cell (r, c) must hold the value of level pixel (x + c, y + r).
void ExpectComplete(const Image& dest, int x, int y) {
  // A failed ASSERT leaves only this helper, so the calling test goes on after it. x + c and y + r
  // are plain int sums: the destination must end within the int range.
  for (int r = 0; r < dest.height; ++r)
    for (int c = 0; c < dest.width; ++c)
      ASSERT_EQ(dest.rows[r][c], CountingCanvas::ValueAt(x + c, y + r)) << r << "," << c;
}

TEST(VirtualMegaCanvas, ConstructsEmptyWithBudget16) {
  TileMemory memory;
  VirtualMegaCanvas canvas(memory);
  EXPECT_EQ(canvas.Root(), nullptr);
  // The budget cases further down pass no budget and depend on this default: 16 tiles computed,
  // then status 2.
  EXPECT_EQ(canvas.TileBudget(), 16);
  canvas.Clear();  // on an empty canvas: nothing
  EXPECT_EQ(canvas.Root(), nullptr);
}

TEST(VirtualMegaCanvas, BaseFillTileStoresZeros) {
  TileMemory memory;
  VirtualMegaCanvas canvas(memory);
  Image dest(70, 3);
  // Filled with a nonzero value first, so the zeros found below must have been written by
  // GetRegion. At 70 columns the request also crosses into a second tile.
  dest.Fill(9);
  EXPECT_EQ(canvas.GetRegion(dest, 0, 0), 0);
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 70; ++c) ASSERT_EQ(dest.rows[r][c], 0);
}

TEST(VirtualMegaCanvas, FirstRequestBuildsOnePathAndOneTile) {
  TileMemory memory;
  CountingCanvas canvas(memory);
  Image dest(64, 64);
  EXPECT_EQ(canvas.GetRegion(dest, 0, 0), 0);
  EXPECT_EQ(canvas.calls, (Calls{{0, 0}}));
  ASSERT_NE(canvas.Root(), nullptr);
  EXPECT_EQ(canvas.Root()->width, 256);
  EXPECT_EQ(canvas.Root()->height, 256);
  EXPECT_EQ(Linked(*canvas.Root()), 1);
  City* city = canvas.Root()->rows[0][0];
  ASSERT_NE(city, nullptr);
  EXPECT_EQ(Linked(*city), 1);
  Town* town = city->rows[0][0];
  ASSERT_NE(town, nullptr);
  EXPECT_EQ(Linked(*town), 1);
  Street* street = town->rows[0][0];
  ASSERT_NE(street, nullptr);
  EXPECT_EQ(Linked(*street), 1);
  ASSERT_NE(street->rows[0][0], nullptr);
  ExpectComplete(dest, 0, 0);
}

TEST(VirtualMegaCanvas, NegativeCoordinatesVisitTilesRowsThenColumns) {
  TileMemory memory;
  CountingCanvas canvas(memory);
  Image dest(2, 2);
  EXPECT_EQ(canvas.GetRegion(dest, -1, -1), 0);
  // Calls carry tile origins, not the pixels asked for: pixel -1 lies in tile -1, which starts at
  // -64. Rounding toward zero would give tile 0 and merge the two sides of the origin.
  EXPECT_EQ(canvas.calls, (Calls{{-64, -64}, {0, -64}, {-64, 0}, {0, 0}}));
  ExpectComplete(dest, -1, -1);
  // Cell (0, 0) is cell (63, 63) of tile (-1, -1); cell (1, 1) is cell (0, 0) of tile (0, 0).
  EXPECT_EQ(dest.rows[0][0], canvas.StoredTile(-1, -1)->rows[63][63]);
  EXPECT_EQ(dest.rows[1][1], canvas.StoredTile(0, 0)->rows[0][0]);
  // Pixels -1 and 0 lie under Region columns 255 and 0, and the -1 path is all 63s below it.
  City* negative = canvas.Root()->rows[0][255];
  ASSERT_NE(negative, nullptr);
  ASSERT_NE(canvas.Root()->rows[0][0], nullptr);
  ASSERT_NE(canvas.Root()->rows[255][255], nullptr);
  // This City was reached with x = -1 and y = 0, so rows stay 0 while columns are 63 on the way
  // down.
  EXPECT_NE(negative->rows[0][63], nullptr);
  EXPECT_NE(negative->rows[0][63]->rows[0][63]->rows[0][63], nullptr);
}

TEST(VirtualMegaCanvas, ExtremeCoordinatesHaveTheirOwnPlaces) {
  TileMemory memory;
  CountingCanvas canvas(memory);
  Image dest(1, 1);
  EXPECT_EQ(canvas.GetRegion(dest, INT_MAX, INT_MAX), 0);
  EXPECT_EQ(dest.rows[0][0], CountingCanvas::ValueAt(INT_MAX, INT_MAX));
  // A Region cell spans 2^24 pixels (64 to the fourth power), so INT_MAX falls in cell 127.
  // INT_MIN gives -128, which wraps modulo 256 to cell 128, next to it in the table but at the
  // other end of the range.
  City* city = canvas.Root()->rows[127][127];
  ASSERT_NE(city, nullptr);
  EXPECT_NE(city->rows[63][63]->rows[63][63]->rows[63][63], nullptr);

  EXPECT_EQ(canvas.GetRegion(dest, INT_MIN, INT_MIN), 0);
  EXPECT_EQ(dest.rows[0][0], CountingCanvas::ValueAt(INT_MIN, INT_MIN));
  city = canvas.Root()->rows[128][128];
  ASSERT_NE(city, nullptr);
  EXPECT_NE(city->rows[0][0]->rows[0][0]->rows[0][0], nullptr);
  EXPECT_EQ(canvas.calls, (Calls{{INT_MAX - 63, INT_MAX - 63}, {INT_MIN, INT_MIN}}));
}

TEST(VirtualMegaCanvas, RequestReachingPastTheCoordinateRangeFillsOnlyExistingPixels) {
  // x + width + 63 leaves the int range: no overflow; the 10 columns that exist are filled and
  // the cells beyond INT_MAX keep their values.
  TileMemory memory;
  CountingCanvas canvas(memory);
  Image dest(100, 2);
  dest.Fill(-5);
  // Columns x to INT_MAX are 10 pixels, the last ten of a single tile, so one FillTile call is
  // enough. Only row 0 exists, since y is already INT_MAX.
  const int x = INT_MAX - 9;
  EXPECT_EQ(canvas.GetRegion(dest, x, INT_MAX), 0);
  EXPECT_EQ(canvas.calls, (Calls{{INT_MAX - 63, INT_MAX - 63}}));
  for (int r = 0; r < 2; ++r) {
    for (int c = 0; c < 100; ++c) {
      // The test on c comes first so that x + c is evaluated only for c < 10; beyond that the sum
      // would overflow int.
      const int expected = c < 10 ? CountingCanvas::ValueAt(x + c, INT_MAX) : -5;
      ASSERT_EQ(dest.rows[r][c], r == 0 ? expected : -5) << r << "," << c;
    }
  }
}

TEST(VirtualMegaCanvas, EmptyDestinationComputesNothingWhereverItLies) {
  struct Case {
    const char* name;
    int width, height, x, y, budget;
  };
  const Case cases[] = {
      {"no columns on a tile boundary", 0, 10, 128, 5, 16},
      {"no rows on a tile boundary", 10, 0, 5, -64, 16},
      {"no columns inside a tile", 0, 10, 5, 5, 16},
      {"no rows inside a tile", 10, 0, -70, 33, 16},
      {"nothing at all inside a tile", 0, 0, 5, 5, 16},
      {"nothing at all with no budget", 0, 0, 5, 5, 0},
      {"no rows at the end of the range", 10, 0, INT_MAX - 3, INT_MAX, 16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TileMemory memory;
    CountingCanvas canvas(memory);
    Image dest(c.width, c.height);
    // With a budget of 0 the request still completes, because nothing is missing and so nothing
    // can be refused.
    EXPECT_EQ(canvas.GetRegion(dest, c.x, c.y, c.budget), kComplete);
    EXPECT_TRUE(canvas.calls.empty());
    EXPECT_EQ(canvas.TileCount(), 0);
    // Not even a Region may be made, as it would take room in the shared memory without holding a
    // tile.
    EXPECT_EQ(canvas.Root(), nullptr);
    EXPECT_EQ(memory.Used(), 0);
  }
}

// The two vectors run in parallel and must have the same length, at least one entry. The last
// status must be 0, because the test then expects the whole destination to be filled.
struct BudgetCase {
  const char* name;
  int tilesWide, tilesHigh;       // request size in tiles, at origin (-128, -64)
  int prestoredColumns;           // columns of tiles stored before, from the left
  std::vector<int> statuses;      // results of repeated identical requests
  std::vector<int> fillsPerCall;  // FillTile calls made by each
};

// GoogleTest finds this by argument-dependent lookup and uses it to describe the parameter;
// without it the struct would be printed as raw bytes.
void PrintTo(const BudgetCase& b, std::ostream* os) {
  *os << b.name << ": " << b.tilesWide << " x " << b.tilesHigh << " tiles, " << b.prestoredColumns
      << " columns stored";
}

class VirtualMegaCanvasBudget : public testing::TestWithParam<BudgetCase> {};

TEST_P(VirtualMegaCanvasBudget, MissingTilesCompleteOverRepeatedRequests) {
  const BudgetCase& b = GetParam();
  TileMemory memory;
  CountingCanvas canvas(memory);
  const int x = -128;
  // Both origins are multiples of 64, so a request touches exactly tilesWide x tilesHigh tiles. An
  // unaligned origin would touch one more column or row.
  const int y = -64;
  if (b.prestoredColumns > 0) {
    Image pre(64 * b.prestoredColumns, 64 * b.tilesHigh);
    // Repeats because the stored part may exceed one budget: 6 columns by 5 rows are 30 tiles,
    // done as 16 and then 14.
    while (canvas.GetRegion(pre, x, y) != kComplete) {
    }
    canvas.calls.clear();
  }
  Image dest(64 * b.tilesWide, 64 * b.tilesHigh);
  for (std::size_t i = 0; i < b.statuses.size(); ++i) {
    const std::size_t before = canvas.calls.size();
    EXPECT_EQ(canvas.GetRegion(dest, x, y), b.statuses[i]) << "call " << i;
    EXPECT_EQ(static_cast<int>(canvas.calls.size() - before), b.fillsPerCall[i]) << "call " << i;
  }
  ExpectComplete(dest, x, y);
  // The refused tile counts in TilesMade; stored tiles never do.
  EXPECT_EQ(canvas.TilesMade(), b.fillsPerCall.back());
}

// The cases sit around the budget: 16 missing tiles fit in one call, 17 need a second for the last
// one, and 32 end exactly on the second budget. With 40 tiles touched and 30 stored, only the 10
// missing ones count, so one call is enough.
INSTANTIATE_TEST_SUITE_P(Cases, VirtualMegaCanvasBudget,
                         testing::Values(BudgetCase{"Missing16", 4, 4, 0, {0}, {16}},
                                         BudgetCase{"Missing17", 17, 1, 0, {2, 0}, {16, 1}},
                                         BudgetCase{"Touched40Stored30", 8, 5, 6, {0}, {10}},
                                         BudgetCase{"Missing33", 11, 3, 0, {2, 2, 0}, {16, 16, 1}},
                                         BudgetCase{"Missing32", 8, 4, 0, {2, 0}, {16, 16}}),
                         [](const testing::TestParamInfo<BudgetCase>& param) {
                           // GoogleTest accepts only letters, digits and underscores here, and the
                           // names must be unique within the suite.
                           return param.param.name;
                         });

TEST(VirtualMegaCanvas, RefusedAndLaterPositionsKeepTheirCells) {
  // 18 tiles in a row; the last one is stored beforehand, the other 17 are missing.
  TileMemory memory;
  CountingCanvas canvas(memory);
  Image last(64, 64);
  ASSERT_EQ(canvas.GetRegion(last, 17 * 64, 0), 0);
  Image dest(18 * 64, 64);
  dest.Fill(-1);
  // Tiles 0 to 15 use up the budget and tile 16 is refused. The request stops there, so tile 17 is
  // not copied although it is stored.
  EXPECT_EQ(canvas.GetRegion(dest, 0, 0), 2);
  EXPECT_EQ(canvas.TilesMade(), 17);
  for (int c = 0; c < 18 * 64; ++c) {
    const int expected = c < 16 * 64 ? CountingCanvas::ValueAt(c, 0) : -1;
    ASSERT_EQ(dest.rows[0][c], expected) << c;
    ASSERT_EQ(dest.rows[63][c], c < 16 * 64 ? CountingCanvas::ValueAt(c, 63) : -1) << c;
  }
  EXPECT_EQ(canvas.StoredTile(16, 0), nullptr);
  EXPECT_NE(canvas.StoredTile(15, 0), nullptr);
}

TEST(VirtualMegaCanvas, FailingFillTilePassesItsStatusAndStoresNothingForIt) {
  TileMemory memory;
  CountingCanvas canvas(memory);
  // The call number counts over the life of the canvas, so the retry below, making calls 3 and 4,
  // does not fail again.
  canvas.failOnCall = 2;
  canvas.failStatus = 5;
  Image dest(3 * 64, 64);
  dest.Fill(-1);
  EXPECT_EQ(canvas.GetRegion(dest, 0, 0), 5);
  EXPECT_EQ(canvas.calls, (Calls{{0, 0}, {64, 0}}));
  EXPECT_NE(canvas.StoredTile(0, 0), nullptr);
  EXPECT_EQ(canvas.StoredTile(1, 0), nullptr);
  // Column 63 is the last of the stored tile, 64 the first of the failed one, and 128 the first of
  // a tile never attempted.
  EXPECT_EQ(dest.rows[10][63], CountingCanvas::ValueAt(63, 10));
  EXPECT_EQ(dest.rows[10][64], -1);
  EXPECT_EQ(dest.rows[10][128], -1);

  // The next request computes the failed position again, and only the missing ones.
  EXPECT_EQ(canvas.GetRegion(dest, 0, 0), 0);
  EXPECT_EQ(canvas.calls, (Calls{{0, 0}, {64, 0}, {64, 0}, {128, 0}}));
  ExpectComplete(dest, 0, 0);
}

TEST(VirtualMegaCanvas, ClearForgetsEveryTileAndRecomputesWithinBudget) {
  TileMemory memory;
  CountingCanvas canvas(memory);
  Image dest(5 * 64, 4 * 64);  // 20 tiles
  ASSERT_EQ(canvas.GetRegion(dest, -130, 7), 2);
  ASSERT_EQ(canvas.GetRegion(dest, -130, 7), 0);
  // 5 x 4 tiles at an unaligned origin touch 6 x 5 = 30 tiles: 16 + 14.
  ASSERT_EQ(canvas.calls.size(), 30u);
  canvas.Clear();
  EXPECT_EQ(canvas.Root(), nullptr);
  // Canvas Clear drops tiles, not the test's record of calls, so the record is emptied here for
  // the counts 16 and 30 to cover the recomputation alone.
  canvas.calls.clear();
  // Wipes the values of the earlier requests, which would otherwise satisfy the final check even
  // if nothing were copied again.
  dest.Fill(-1);
  EXPECT_EQ(canvas.GetRegion(dest, -130, 7), 2);
  EXPECT_EQ(canvas.calls.size(), 16u);
  EXPECT_EQ(canvas.GetRegion(dest, -130, 7), 0);
  EXPECT_EQ(canvas.calls.size(), 30u);
  ExpectComplete(dest, -130, 7);
}

}  // namespace
