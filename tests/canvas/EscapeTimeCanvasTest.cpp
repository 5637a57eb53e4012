/*
 * Checks the escape counts and tile filling of the Mandelbrot and Julia canvases. Two
 * parameterized suites feed single points to Evaluate and compare the returned count with a table.
 * The remaining tests look at fresh canvases, then at FillTile and GetRegion, where each cell must
 * equal what Evaluate gives for the matching plane point. Each canvas is built on a TileMemory
 * declared before it, so the memory is destroyed last.
 */
#include <gtest/gtest.h>

#include <limits>
#include <ostream>
#include <sstream>
#include <string>

#include "canvas/JuliaCanvas.h"
#include "canvas/MandelbrotCanvas.h"

namespace {

struct EvalCase {
  double cx, cy;  // Julia constant (ignored by the Mandelbrot canvas)
  double x, y;
  // Zero-based index of the iterate that ends the loop, or 50 when none does.
  int count;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// EvalCase; without it a failing case is shown as raw bytes.
void PrintTo(const EvalCase& e, std::ostream* os) {
  *os << "(" << e.x << ", " << e.y << ") c=(" << e.cx << ", " << e.cy << ") -> " << e.count;
}

// A coordinate as a test name may spell it: -0.5 as Minus0p5, 1e+200 as 1e200.
std::string NamePart(double v) {
  // Default stream precision keeps six significant digits, so values that differ only beyond that
  // give equal names, and GoogleTest rejects duplicates within a suite.
  std::ostringstream text;
  text << v;
  std::string part;
  for (const char ch : text.str()) {
    if (ch == '-') {
      part += "Minus";
    } else if (ch == '.') {
      part += 'p';
    } else if (ch != '+') {
      part += ch;
    }
  }
  return part;
}

std::string PointName(const testing::TestParamInfo<EvalCase>& info) {
  return "Z_" + NamePart(info.param.x) + "_" + NamePart(info.param.y);
}

// The Julia table repeats points under different constants, so the point alone would not be
// unique: the origin with constant -1 becomes C_Minus1_0_Z_0_0.
std::string ConstantAndPointName(const testing::TestParamInfo<EvalCase>& info) {
  return "C_" + NamePart(info.param.cx) + "_" + NamePart(info.param.cy) + "_" + PointName(info);
}

class MandelbrotEvaluate : public testing::TestWithParam<EvalCase> {};

TEST_P(MandelbrotEvaluate, CountsTheFirstIterateBeyondRadiusTwo) {
  TileMemory memory;
  MandelbrotCanvas canvas(memory);
  const EvalCase& e = GetParam();
  EXPECT_EQ(canvas.Evaluate(e.x, e.y), e.count) << e.x << " " << e.y;
}

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kHuge = 1e200;

// The point itself is iterate 0. From 0.5 the orbit runs 0.5, 0.75, 1.0625, 1.629, 3.153, and the
// last is the first beyond 2, hence 4.
INSTANTIATE_TEST_SUITE_P(
    Cases, MandelbrotEvaluate,
    testing::Values(EvalCase{0, 0, 0, 0, 50}, EvalCase{0, 0, -1, 0, 50}, EvalCase{0, 0, 0, 1, 50},
                    EvalCase{0, 0, -2, 0, 50},  // m stays exactly 4: not greater
                    EvalCase{0, 0, 2, 0, 1},    // m = 4, then 36
                    EvalCase{0, 0, 1, 0, 2}, EvalCase{0, 0, 0.5, 0, 4}, EvalCase{0, 0, 3, 0, 0},
                    EvalCase{0, 0, -2, 0.5, 0},
                    EvalCase{0, 0, 0.25, 0, 50},      // cusp of the cardioid
                    EvalCase{0, 0, kHuge, kHuge, 0},  // m overflows to +inf: escapes
                    EvalCase{0, 0, kNaN, 0, 50}),     // NaN never escapes
    PointName);

class JuliaEvaluate : public testing::TestWithParam<EvalCase> {};

TEST_P(JuliaEvaluate, CountsEscapesOrTheFirstIterateNearTheOrigin) {
  TileMemory memory;
  JuliaCanvas canvas(memory);
  const EvalCase& e = GetParam();
  canvas.cx = e.cx;
  canvas.cy = e.cy;
  EXPECT_EQ(canvas.Evaluate(e.x, e.y), e.count) << e.x << " " << e.y;
}

// Here iterate 0 is already the square plus the constant, so 2 gives 4 and count 0. The 0.75 case
// brackets the inner limit: its squared magnitudes are about 0.316, 0.1, 0.01002 and 0.0001, and
// only the last stops, while 1/256 stops the 0.5 case.
INSTANTIATE_TEST_SUITE_P(Cases, JuliaEvaluate,
                         testing::Values(EvalCase{0, 0, 2, 0, 0}, EvalCase{0, 0, 1.25, 0, 1},
                                         EvalCase{0, 0, 1, 0, 50},   // |z| stays 1
                                         EvalCase{0, 0, 0, 0, 0},    // first iterate is 0
                                         EvalCase{0, 0, 0.5, 0, 1},  // m0 = 1/16, m1 = 1/256
                                         EvalCase{0, 0, 0.75, 0, 3}, EvalCase{0, 0, 0.5, 0.5, 2},
                                         EvalCase{-1, 0, 0, 0, 1},  // orbit -1, 0, -1, ...
                                         EvalCase{-1, 0, 1, 0, 0},
                                         EvalCase{0.25, 0, 0, 0, 50},  // orbit tends to 0.5
                                         EvalCase{0, 0, kNaN, 0, 50}),
                         ConstantAndPointName);

TEST(EscapeTimeCanvas, ConstructionDefaults) {
  TileMemory memory;
  MandelbrotCanvas m(memory);
  EXPECT_EQ(m.TileBudget(), 16);
  EXPECT_EQ(m.scale, 1.0);
  EXPECT_EQ(m.Root(), nullptr);
  JuliaCanvas j(memory);
  EXPECT_EQ(j.TileBudget(), 16);
  EXPECT_EQ(j.scale, 1.0);
  EXPECT_EQ(j.cx, 0.0);
  EXPECT_EQ(j.cy, 0.0);
}

TEST(EscapeTimeCanvas, FillTileWritesEveryCellAtLevelOneScale) {
  TileMemory memory;
  MandelbrotCanvas canvas(memory);
  Image tile(64, 64);
  // No expected count is negative, so a cell that FillTile skips keeps -7 and fails the comparison
  // below.
  tile.Fill(-7);
  EXPECT_EQ(canvas.FillTile(tile, -64, 0), 0);
  EXPECT_EQ(tile.rows[0][0], 0);    // the point -64
  EXPECT_EQ(tile.rows[0][63], 50);  // the point -1
  for (int r = 0; r < 64; ++r)
    for (int c = 0; c < 64; ++c)
      ASSERT_EQ(tile.rows[r][c], canvas.Evaluate(-64.0 + c, r)) << r << "," << c;
}

TEST(EscapeTimeCanvas, FillTileSamplesLevelPixelsOverScale) {
  TileMemory memory;
  JuliaCanvas julia(memory);
  // A power of two (2^20) makes the divisions below exact, so the expected points carry no
  // rounding and the counts can be compared for equality.
  julia.scale = 1048576.0;
  julia.cx = -0.8;
  julia.cy = 0.156;
  MandelbrotCanvas mandelbrot(memory);
  mandelbrot.scale = 1048576.0;
  const int x = -786432;  // the plane point -0.75
  const int y = 64 * 1000;
  Image jt(64, 64);
  Image mt(64, 64);
  julia.FillTile(jt, x, y);
  mandelbrot.FillTile(mt, x, y);
  for (int r = 0; r < 64; ++r) {
    for (int c = 0; c < 64; ++c) {
      const double px = (x + c) / 1048576.0;
      const double py = (y + r) / 1048576.0;
      ASSERT_EQ(jt.rows[r][c], julia.Evaluate(px, py));
      ASSERT_EQ(mt.rows[r][c], mandelbrot.Evaluate(px, py));
    }
  }
}

// A canvas that replaces the iteration keeps its own counts: FillTile goes through Evaluate,
// whichever of the two canvases it derives from.
template <typename Base>
class DiagonalCanvas : public Base {
 public:
  using Base::Base;
  // The unequal weights expose swapped axes, and the far corner gives 63 + 2 * 63 = 189, beyond
  // the 50 at which the built-in iteration ends.
  int Evaluate(double x, double y) override { return static_cast<int>(x + 2 * y); }
};

// ASSERT_EQ needs a void function and leaves only this helper, so a failure for one base does not
// keep the other from running.
template <typename Canvas>
void ExpectDiagonalCounts() {
  TileMemory memory;
  Canvas canvas(memory);
  Image dest(64, 64);
  ASSERT_EQ(canvas.GetRegion(dest, 0, 0), 0);
  for (int r = 0; r < 64; ++r)
    for (int c = 0; c < 64; ++c) ASSERT_EQ(dest.rows[r][c], c + 2 * r);
}

TEST(EscapeTimeCanvas, FillTileUsesTheOverriddenEvaluate) {
  ExpectDiagonalCounts<DiagonalCanvas<MandelbrotCanvas>>();
  ExpectDiagonalCounts<DiagonalCanvas<JuliaCanvas>>();
}

}  // namespace
