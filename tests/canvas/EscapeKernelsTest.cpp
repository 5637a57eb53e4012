// The vector kernels against the plain definition, on every instruction-set target this
// processor can run. Counts must match exactly, point for point.
#include <gtest/gtest.h>

#include <hwy/targets.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "canvas/EscapeKernels.h"
#include "canvas/JuliaCanvas.h"
#include "canvas/MandelbrotCanvas.h"

namespace {

// The plain definitions, written out here once more so that the kernels are always checked
// against the textbook loop, whatever becomes of the canvases' own.
int PlainMandelbrot(double x, double y) {
  double zr = 0.0;
  double zi = 0.0;
  for (int i = 0; i < 50; ++i) {
    const double re = zr * zr - zi * zi + x;
    const double im = zr * zi + zi * zr + y;
    zr = re;
    zi = im;
    if (zr * zr + zi * zi > 4.0) return i;
  }
  return 50;
}

int PlainJulia(double x, double y, double cx, double cy) {
  double magnitudes[50];
  double zr = x;
  double zi = y;
  for (int i = 0; i < 50; ++i) {
    const double re = zr * zr - zi * zi + cx;
    const double im = zr * zi + zi * zr + cy;
    zr = re;
    zi = im;
    magnitudes[i] = zr * zr + zi * zi;
    if (magnitudes[i] > 4.0) return i;
  }
  for (int j = 0; j < 50; ++j) {
    if (magnitudes[j] < 0.01) return j;
  }
  return 50;
}

// Squared magnitude of iterate j (0-based) of the plain loop, z0 given, constant k.
double IterateMagnitude(double zr, double zi, double kr, double ki, int j) {
  double m = 0.0;
  for (int i = 0; i <= j; ++i) {
    const double re = zr * zr - zi * zi + kr;
    const double im = zr * zi + zi * zr + ki;
    zr = re;
    zi = im;
    m = zr * zr + zi * zi;
  }
  return m;
}

struct Points {
  std::vector<double> x, y;
  void Add(double px, double py) {
    x.push_back(px);
    y.push_back(py);
  }
  void Add(std::complex<double> p) { Add(p.real(), p.imag()); }
  int size() const { return static_cast<int>(x.size()); }
};

// Adds p and its neighbours up to `ulps` representable steps away in each coordinate.
void AddWithNeighbours(Points& points, double px, double py, int ulps) {
  double xs[64], ys[64];
  int n = 0;
  double lo = px, hi = px;
  xs[n++] = px;
  for (int k = 0; k < ulps; ++k) {
    lo = std::nextafter(lo, -INFINITY);
    hi = std::nextafter(hi, INFINITY);
    xs[n++] = lo;
    xs[n++] = hi;
  }
  int m = 0;
  lo = hi = py;
  ys[m++] = py;
  for (int k = 0; k < ulps; ++k) {
    lo = std::nextafter(lo, -INFINITY);
    hi = std::nextafter(hi, INFINITY);
    ys[m++] = lo;
    ys[m++] = hi;
  }
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < m; ++j) points.Add(xs[i], ys[j]);
}

// Along the ray from `inside` to `outside` (a point where f < threshold and one where it is
// above), finds by bisection two adjacent doubles of the ray parameter where f crosses the
// threshold, and adds the points around the crossing with their neighbours.
void AddCrossing(Points& points, std::complex<double> inside, std::complex<double> outside,
                 const std::function<double(double, double)>& f, double threshold) {
  const auto at = [&](double t) { return inside + t * (outside - inside); };
  double lo = 0.0, hi = 1.0;
  const bool rising = f(at(lo).real(), at(lo).imag()) <= threshold;
  for (int step = 0; step < 200; ++step) {
    const double mid = 0.5 * (lo + hi);
    if (mid <= lo || mid >= hi) break;
    const std::complex<double> p = at(mid);
    if ((f(p.real(), p.imag()) <= threshold) == rising) {
      lo = mid;
    } else {
      hi = mid;
    }
  }
  AddWithNeighbours(points, at(lo).real(), at(lo).imag(), 3);
  AddWithNeighbours(points, at(hi).real(), at(hi).imag(), 3);
}

// The Mandelbrot kernel samples the first 64 points to choose between its path for short
// orbits and its path for long ones. These lead the points to force each: orbits that end
// within the first few iterations, and orbits of the period-3 bulb, which never escape and
// lie outside the cardioid and the period-2 bulb.
Points ShortOrbitsFirst() {
  Points lead;
  for (int i = 0; lead.size() < 64; ++i) {
    const double x = 0.3 + 0.002 * i;
    const double y = 0.7;
    const int count = PlainMandelbrot(x, y);
    if (count >= 1 && count <= 6) lead.Add(x, y);
  }
  return lead;
}

Points LongOrbitsFirst() {
  Points lead;
  for (int i = 0; i < 64; ++i) lead.Add(-0.1226 + 1e-4 * (i % 8), 0.7449 + 1e-4 * (i / 8));
  return lead;
}

// Compares every count of MandelbrotPoints with the plain loop, the points alone and after
// each lead, so that both paths of the kernel see them.
void ExpectMandelbrotMatches(const Points& p) {
  const Points leads[] = {Points{}, ShortOrbitsFirst(), LongOrbitsFirst()};
  for (const Points& lead : leads) {
    Points all = lead;
    all.x.insert(all.x.end(), p.x.begin(), p.x.end());
    all.y.insert(all.y.end(), p.y.begin(), p.y.end());
    std::vector<int> counts(all.x.size(), -1);
    escape::MandelbrotPoints(all.x.data(), all.y.data(), all.size(), counts.data());
    int mismatches = 0;
    for (int i = 0; i < all.size(); ++i) {
      const int want = PlainMandelbrot(all.x[i], all.y[i]);
      if (counts[i] != want && ++mismatches <= 10) {
        ADD_FAILURE() << "c = " << all.x[i] << " + " << all.y[i] << "i after " << lead.size()
                      << " lead points: kernel " << counts[i] << ", plain " << want;
      }
    }
    EXPECT_EQ(mismatches, 0) << "after " << lead.size() << " lead points";
  }
}

void ExpectJuliaMatches(const Points& p, double cx, double cy) {
  std::vector<int> counts(p.x.size(), -1);
  escape::JuliaPoints(p.x.data(), p.y.data(), p.size(), cx, cy, counts.data());
  int mismatches = 0;
  for (int i = 0; i < p.size(); ++i) {
    const int want = PlainJulia(p.x[i], p.y[i], cx, cy);
    if (counts[i] != want && ++mismatches <= 10) {
      ADD_FAILURE() << "z = " << p.x[i] << " + " << p.y[i] << "i, k = " << cx << " + " << cy
                    << "i: kernel " << counts[i] << ", plain " << want;
    }
  }
  EXPECT_EQ(mismatches, 0);
}

// Runs every test once per target, forcing the dispatch to it.
class EscapeKernels : public testing::TestWithParam<std::int64_t> {
 protected:
  void SetUp() override {
    hwy::SetSupportedTargetsForTest(GetParam());
    ASSERT_EQ(escape::ActiveKernelTarget(), GetParam());
  }
  void TearDown() override { hwy::SetSupportedTargetsForTest(0); }
};

INSTANTIATE_TEST_SUITE_P(Targets, EscapeKernels, testing::ValuesIn(escape::KernelTargets()),
                         [](const testing::TestParamInfo<std::int64_t>& target) {
                           return std::string(hwy::TargetName(target.param));
                         });

// Constants of the Julia tests: a dust near the seahorse valley, the unit disc, the basilica,
// a dendrite, a Siegel-like disc, and constants far outside the set.
const std::complex<double> kJuliaConstants[] = {
    {-0.8, 0.156},          {0.0, 0.0},    {-1.0, 0.0}, {0.0, 1.0},
    {-0.390541, -0.586788}, {0.285, 0.01}, {3.0, -2.0}, {-4.5, 0.0}};

TEST_P(EscapeKernels, RandomPointsMatchThePlainLoop) {
  std::mt19937_64 random(20240521);
  std::uniform_real_distribution<double> re(-2.5, 1.5);
  std::uniform_real_distribution<double> im(-1.6, 1.6);
  Points points;
  // 20011 points: not a multiple of any vector width, so the last vector is a partial one.
  for (int i = 0; i < 20011; ++i) points.Add(re(random), im(random));
  ExpectMandelbrotMatches(points);
  for (const std::complex<double> k : kJuliaConstants) {
    SCOPED_TRACE(testing::Message() << "k = " << k);
    ExpectJuliaMatches(points, k.real(), k.imag());
  }
}

TEST_P(EscapeKernels, ShortInputsOfEveryLength) {
  // Each length from 1 to 19 splits differently into full and partial vectors.
  std::mt19937_64 random(7);
  std::uniform_real_distribution<double> re(-2.1, 0.5);
  std::uniform_real_distribution<double> im(-0.2, 0.2);
  for (int n = 1; n < 20; ++n) {
    Points points;
    for (int i = 0; i < n; ++i) points.Add(re(random), im(random));
    ExpectMandelbrotMatches(points);
    ExpectJuliaMatches(points, -0.8, 0.156);
  }
}

TEST_P(EscapeKernels, SpecialValuesMatchThePlainLoop) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double tiny = std::numeric_limits<double>::denorm_min();
  // 1.2e154 and 1.3e154: zr zi is finite but twice it is not.
  const double values[] = {0.0,   -0.0,   tiny,  -tiny, 1e-160,  1e-310,  2.0,
                           -2.0,  0.25,   -0.75, -1.25, 1.2e154, 1.3e154, -1.3e154,
                           1e300, -1e300, inf,   -inf,  nan};
  Points points;
  for (const double a : values)
    for (const double b : values) points.Add(a, b);
  ExpectMandelbrotMatches(points);
  for (const std::complex<double> k : kJuliaConstants)
    ExpectJuliaMatches(points, k.real(), k.imag());
  // Constants at the edge of the double range and beyond it: the real part may be anything.
  ExpectJuliaMatches(points, 1e300, 1e300);
  ExpectJuliaMatches(points, -1e308, -1e308);
  ExpectJuliaMatches(points, 0.0, -1.7e308);  // brings 2 zr zi back below the overflow
  ExpectJuliaMatches(points, inf, 0.0);
  ExpectJuliaMatches(points, nan, 0.5);
}

// A point whose iterate j + 1 is 0 (up to rounding) under z -> z^2 + k.
std::complex<double> PreimageOfZero(std::complex<double> k, int j) {
  std::complex<double> w = 0.0;
  for (int i = 0; i <= j; ++i) w = std::sqrt(w - k);
  return w;
}

// Adds the crossings of `threshold` by the squared magnitude of iterate j (j = 0, 1) along
// `rays` rays from the preimage of zero, out to a distance of `reach`.
void AddJuliaCrossings(Points& points, std::complex<double> k, double threshold, int rays,
                       double reach) {
  for (int j = 0; j < 2; ++j) {
    const auto f = [j, k](double x, double y) {
      return IterateMagnitude(x, y, k.real(), k.imag(), j);
    };
    const std::complex<double> start = PreimageOfZero(k, j);
    for (int a = 0; a < rays; ++a) {
      const std::complex<double> dir = std::polar(1.0, (a + 0.1) * 6.283185307179586 / rays);
      // Walk outward to the first sample beyond the threshold, then bisect before it.
      for (double d = reach * 1e-4; d <= reach; d *= 1.25) {
        const std::complex<double> p = start + d * dir;
        if (f(p.real(), p.imag()) > threshold) {
          AddCrossing(points, start, p, f, threshold);
          break;
        }
      }
    }
  }
}

// For every Julia constant of the tests: the crossings of `threshold` (AddJuliaCrossings),
// at least 1000 of them, get the plain loop's counts.
void ExpectJuliaCrossingsMatch(double threshold, int rays, double reach) {
  for (const std::complex<double> k : kJuliaConstants) {
    Points julia;
    AddJuliaCrossings(julia, k, threshold, rays, reach);
    SCOPED_TRACE(testing::Message() << "k = " << k);
    EXPECT_GT(julia.size(), 1000);
    ExpectJuliaMatches(julia, k.real(), k.imag());
  }
}

TEST_P(EscapeKernels, PointsWithinUlpsOfTheEscapeThreshold) {
  // Rays from inside the cardioid to outside the disc of radius 2; along each, the squared
  // magnitude of iterate j crosses 4, and the points within a few units in the last place
  // around that crossing are checked.
  Points mandelbrot;
  for (int j = 0; j < 3; ++j) {
    const auto f = [j](double x, double y) { return IterateMagnitude(0.0, 0.0, x, y, j); };
    for (int a = 0; a < 24; ++a) {
      const double angle = a * 0.2617993877991494;  // [rad] 15 degrees
      AddCrossing(mandelbrot, {-0.1, 0.0}, 2.2 * std::polar(1.0, angle), f, 4.0);
    }
  }
  // |c| = 2 exactly in binary: the first iterate's squared magnitude is exactly 4.
  mandelbrot.Add(2.0, 0.0);
  mandelbrot.Add(0.0, -2.0);
  mandelbrot.Add(-1.2, 1.6);
  ExpectMandelbrotMatches(mandelbrot);

  ExpectJuliaCrossingsMatch(4.0, 12, 4.0);
}

TEST_P(EscapeKernels, PointsWithinUlpsOfTheNearOriginThreshold) {
  // Orbits whose first or second iterate lies within a few units in the last place of the
  // circle of radius 0.1, so that the search for the first near iterate is decided by the
  // last bit. With k = 0 the orbits inside the unit disc stay bounded.
  ExpectJuliaCrossingsMatch(0.01, 16, 0.5);
}

TEST_P(EscapeKernels, PointsAroundTheCardioidAndTheBulb) {
  // The kernel reports 50 at once for points it finds inside the main cardioid or the period-2
  // bulb. Points on both boundaries, a few units in the last place around them, and at
  // distances from 1e-15 to 1e-3 on either side must still get the plain loop's counts.
  Points points;
  for (int a = 0; a < 720; ++a) {
    const double t = a * 0.008726646259971648;  // [rad] half a degree
    const std::complex<double> lambda = std::polar(1.0, t);
    const std::complex<double> cardioid = lambda / 2.0 - lambda * lambda / 4.0;
    const std::complex<double> bulb = -1.0 + 0.25 * lambda;
    for (const std::complex<double> edge : {cardioid, bulb}) {
      AddWithNeighbours(points, edge.real(), edge.imag(), 2);
      for (double d = 1e-15; d < 2e-3; d *= 10) {
        points.Add(edge * (1.0 + d));
        points.Add(edge * (1.0 - d));
        points.Add(edge + std::complex<double>(d, 0.0));
        points.Add(edge - std::complex<double>(d, 0.0));
      }
    }
  }
  // The cusp and the junction of cardioid and bulb, approached along the real axis.
  for (const double x : {0.25, -0.75, -1.25}) {
    AddWithNeighbours(points, x, 0.0, 8);
    for (double d = 1e-16; d < 1e-2; d *= 2) {
      points.Add(x + d, 0.0);
      points.Add(x - d, 0.0);
      points.Add(x, d);
    }
  }
  ExpectMandelbrotMatches(points);
}

TEST_P(EscapeKernels, EscapesAtEveryIterationMatchThePlainLoop) {
  // The Mandelbrot kernel tests for escape only every few iterations and re-runs the block in
  // which a lane escaped. Points escaping on every iterate from 0 to 49, so at every position
  // of every block, and in vectors whose lanes escape in different blocks as well as in
  // vectors whose lanes all escape together.
  std::mt19937_64 random(4242);
  std::uniform_real_distribution<double> re(-2.1, 0.6);
  std::uniform_real_distribution<double> im(-1.2, 1.2);
  constexpr std::size_t kPerCount = 24;
  std::vector<std::vector<std::complex<double>>> byCount(51);
  std::size_t filled = 0;
  for (int tries = 0; tries < 4000000 && filled < byCount.size(); ++tries) {
    const std::complex<double> c(re(random), im(random));
    auto& bucket = byCount[static_cast<std::size_t>(PlainMandelbrot(c.real(), c.imag()))];
    if (bucket.size() < kPerCount) {
      bucket.push_back(c);
      if (bucket.size() == kPerCount) ++filled;
    }
  }
  Points grouped, mixed;
  for (int count = 0; count <= 50; ++count) {
    ASSERT_EQ(byCount[static_cast<std::size_t>(count)].size(), kPerCount) << count;
    for (const std::complex<double> c : byCount[static_cast<std::size_t>(count)]) grouped.Add(c);
  }
  for (std::size_t i = 0; i < kPerCount; ++i) {
    for (int count = 50; count >= 0; --count)
      mixed.Add(byCount[static_cast<std::size_t>(count)][i]);
  }
  ExpectMandelbrotMatches(grouped);
  ExpectMandelbrotMatches(mixed);
}

TEST_P(EscapeKernels, OrbitsStayingNearTheEscapeRadiusMatchThePlainLoop) {
  // Near the tip of the antenna, -2, the orbit of a point of the set stays close to the
  // circle of radius 2 without leaving it; the kernel re-runs such blocks and must find no
  // escape. Beyond the tip the orbits leave it, some late. NaN and infinite points share
  // vectors with them.
  Points points;
  AddWithNeighbours(points, -2.0, 0.0, 8);
  for (double d = 1e-16; d < 0.1; d *= 1.5) {
    points.Add(-2.0 + d, 0.0);
    points.Add(-2.0 - d, 0.0);
    points.Add(-2.0 + d, d * d);
    points.Add(-2.0, d);
  }
  for (int i = 0; i <= 400; ++i) points.Add(-2.0 + i * 2.5e-4, 0.0);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  for (int i = 0; i < 40; ++i) points.Add(i % 2 ? nan : -inf, -1.999 + 1e-3 * i);
  ExpectMandelbrotMatches(points);
}

// The canvases on whole tiles at every level, each centred near a point of a boundary, against
// the plain loop cell by cell.
struct TileCentre {
  const char* name;
  std::complex<double> at;
};

const TileCentre kMandelbrotCentres[] = {
    {"seahorse valley", {-0.75, 0.1}},    {"cusp", {0.25, 0.0}},
    {"bulb tip", {-1.25, 0.0}},           {"period-3 root", {-0.125, 0.6495}},
    {"period-3 bulb", {-0.1226, 0.7449}}, {"real period-3", {-1.7549, 0.0}},
    {"cardioid edge", {0.1107, 0.5846}},  {"filament", {-0.1011, 0.9563}},
};

std::int64_t TileOrigin(double v, double scale) {
  return static_cast<std::int64_t>(std::floor(v * scale / 64.0)) * 64;
}

TEST_P(EscapeKernels, MandelbrotTilesAtEveryLevelMatchThePlainLoop) {
  TileMemory memory;
  MandelbrotCanvas canvas(memory);
  Image tile(64, 64);
  for (int level = 0; level <= 20; ++level) {
    canvas.scale = std::ldexp(1.0, level);
    for (const TileCentre& centre : kMandelbrotCentres) {
      const int x = static_cast<int>(TileOrigin(centre.at.real(), canvas.scale));
      const int y = static_cast<int>(TileOrigin(centre.at.imag(), canvas.scale));
      tile.Fill(-1);
      ASSERT_EQ(canvas.FillTile(tile, x, y), 0);
      int mismatches = 0;
      for (int r = 0; r < 64; ++r) {
        for (int c = 0; c < 64; ++c) {
          const double px = static_cast<double>(x + c) / canvas.scale;
          const double py = static_cast<double>(y + r) / canvas.scale;
          if (tile.rows[r][c] != PlainMandelbrot(px, py)) ++mismatches;
        }
      }
      EXPECT_EQ(mismatches, 0) << centre.name << " at level " << level;
    }
  }
}

TEST_P(EscapeKernels, JuliaTilesAtEveryLevelMatchThePlainLoop) {
  for (const std::complex<double> k : kJuliaConstants) {
    TileMemory memory;
    JuliaCanvas canvas(memory);
    canvas.cx = k.real();
    canvas.cy = k.imag();
    // The repelling fixed point lies on the Julia set, as does its negative.
    const std::complex<double> beta = (1.0 + std::sqrt(1.0 - 4.0 * k)) / 2.0;
    Image tile(64, 64);
    for (int level = 0; level <= 20; ++level) {
      canvas.scale = std::ldexp(1.0, level);
      for (const std::complex<double> centre : {beta, -beta, std::complex<double>(0.0, 0.0)}) {
        const int x = static_cast<int>(TileOrigin(centre.real(), canvas.scale));
        const int y = static_cast<int>(TileOrigin(centre.imag(), canvas.scale));
        tile.Fill(-1);
        ASSERT_EQ(canvas.FillTile(tile, x, y), 0);
        int mismatches = 0;
        for (int r = 0; r < 64; ++r) {
          for (int c = 0; c < 64; ++c) {
            const double px = static_cast<double>(x + c) / canvas.scale;
            const double py = static_cast<double>(y + r) / canvas.scale;
            if (tile.rows[r][c] != PlainJulia(px, py, k.real(), k.imag())) ++mismatches;
          }
        }
        EXPECT_EQ(mismatches, 0) << "k = " << k << " near " << centre << " at level " << level;
      }
    }
  }
}

TEST_P(EscapeKernels, GridsOfEveryShapeMatchThePlainLoop) {
  // Row lengths that are and are not multiples of the vector width, so that vectors straddle
  // rows; the coordinates are random, so no two rows or columns repeat.
  std::mt19937_64 random(99);
  std::uniform_real_distribution<double> re(-2.2, 0.8);
  std::uniform_real_distribution<double> im(-1.3, 1.3);
  const int shapes[][2] = {{1, 1}, {1, 9}, {3, 7}, {13, 5}, {16, 16}, {64, 64}, {100, 3}};
  for (const auto& shape : shapes) {
    const int columns = shape[0];
    const int rows = shape[1];
    std::vector<double> xs(static_cast<std::size_t>(columns)), ys(static_cast<std::size_t>(rows));
    for (double& v : xs) v = re(random);
    for (double& v : ys) v = im(random);
    const auto cells = static_cast<std::size_t>(columns * rows);
    std::vector<int> m(cells, -1), j(cells, -1);
    escape::MandelbrotGrid(xs.data(), columns, ys.data(), rows, m.data());
    escape::JuliaGrid(xs.data(), columns, ys.data(), rows, -0.8, 0.156, j.data());
    for (int r = 0; r < rows; ++r) {
      for (int c = 0; c < columns; ++c) {
        const auto i = static_cast<std::size_t>(r * columns + c);
        const auto cx = static_cast<std::size_t>(c);
        const auto ry = static_cast<std::size_t>(r);
        ASSERT_EQ(m[i], PlainMandelbrot(xs[cx], ys[ry]))
            << columns << "x" << rows << " " << r << "," << c;
        ASSERT_EQ(j[i], PlainJulia(xs[cx], ys[ry], -0.8, 0.156))
            << columns << "x" << rows << " " << r << "," << c;
      }
    }
  }
}

// Before iterating, the Mandelbrot kernel writes 0 for the vectors whose points all escape on
// the first iteration, and on grids for whole rows whose column nearest the origin does, a
// tile's worth of points (4096) at a time. Runs of such points of every length between points
// of short and long orbits, in inputs ending just before, at and after such a stretch; and
// grids whose rows cross the radius within a few units in the last place of their nearest
// column (or reach it exactly), with rows far out, NaN and infinite coordinates, several
// stretches, and rows that are not whole vectors or too wide for the row test.
TEST_P(EscapeKernels, PointsEscapingAtOnceAreScreenedOutExactly) {
  std::mt19937_64 random(31);
  std::uniform_real_distribution<double> far(2.0, 3.0);
  std::uniform_real_distribution<double> re(-2.0, 0.5);
  std::uniform_real_distribution<double> im(-1.2, 1.2);
  std::uniform_int_distribution<int> run(1, 20);
  for (const int n : {4095, 4096, 4097, 9000}) {
    Points points;
    while (points.size() < n) {
      for (int i = run(random); i > 0 && points.size() < n; --i) {
        points.Add(std::polar(far(random), re(random)));
      }
      for (int i = run(random); i > 0 && points.size() < n; --i) points.Add(re(random), im(random));
    }
    SCOPED_TRACE(testing::Message() << n << " points");
    ExpectMandelbrotMatches(points);
  }

  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  for (const int columns : {8, 12, 13, 24, 64, 128, 4096, 4104}) {
    for (const double nearest : {0.5, 0.0})
      for (const bool nanColumn : {false, true}) {
        // Mostly far out, the others across the set; the column nearest the origin at `nearest`.
        std::vector<double> xs(static_cast<std::size_t>(columns));
        for (std::size_t c = 0; c < xs.size(); ++c) {
          xs[c] = c % 16 < 10 ? (c % 2 == 0 ? far(random) : -far(random)) : re(random);
          if (std::abs(xs[c]) < 0.5) xs[c] = 0.6;
        }
        xs[xs.size() / 3] = nearest;
        if (nanColumn) xs[xs.size() / 2] = nan;
        // Rows where nearest^2 + y^2 crosses 4 (for 0, at y = 2 exactly), a few units in the last
        // place around it, and others.
        double lo = std::sqrt(4.0 - nearest * nearest), hi = lo;
        std::vector<double> ys = {lo, -lo};
        for (int k = 0; k < 4; ++k) {
          lo = std::nextafter(lo, 0.0);
          hi = std::nextafter(hi, 3.0);
          for (const double y : {lo, hi, -lo, -hi}) ys.push_back(y);
        }
        for (const double y : {0.0, 0.3, -0.7, 1.0, 1.9, 2.5, -3.0, inf, -inf, nan})
          ys.push_back(y);
        // At least two stretches of 4096 points.
        const std::size_t base = ys.size();
        for (std::size_t i = 0; ys.size() * xs.size() < 9000; ++i) ys.push_back(ys[i % base]);
        const int rows = static_cast<int>(ys.size());
        std::vector<int> counts(xs.size() * ys.size(), -1);
        escape::MandelbrotGrid(xs.data(), columns, ys.data(), rows, counts.data());
        int mismatches = 0;
        for (std::size_t r = 0; r < ys.size(); ++r) {
          for (std::size_t c = 0; c < xs.size(); ++c) {
            const int want = PlainMandelbrot(xs[c], ys[r]);
            if (counts[r * xs.size() + c] != want && ++mismatches <= 10) {
              ADD_FAILURE() << columns << " columns, nearest " << nearest << ", cell (" << r << ", "
                            << c << "): kernel " << counts[r * xs.size() + c] << ", plain " << want;
            }
          }
        }
        EXPECT_EQ(mismatches, 0) << columns << " columns, nearest " << nearest
                                 << (nanColumn ? ", with a NaN" : "");
      }
  }
}

// The Mandelbrot kernel's two paths on whole tiles: the default view's layer (level 7), where
// most tiles hold short orbits, some only orbits escaping at once, and a few long ones; and the
// tiles at both ends of the coordinate range at levels where they lie far out, on the escape
// radius, and in and around the set.
TEST_P(EscapeKernels, DefaultViewAndBoundTilesMatchThePlainLoop) {
  struct TileAt {
    int level;
    int x, y;
  };
  std::vector<TileAt> tiles;
  for (int y = -256; y < 512; y += 64)
    for (int x = -512; x < 512; x += 64) tiles.push_back({7, x, y});
  const int first = std::numeric_limits<int>::min();
  const int last = std::numeric_limits<int>::max() - 63;
  for (const int level : {0, 29, 30, 31}) {
    for (const int x : {first, last})
      for (const int y : {first, last, -64, 0}) tiles.push_back({level, x, y});
  }
  TileMemory memory;
  MandelbrotCanvas mandelbrot(memory);
  JuliaCanvas julia(memory);
  julia.cx = -0.8;
  julia.cy = 0.156;
  Image tile(64, 64);
  for (const TileAt& at : tiles) {
    for (MandelbrotCanvas* canvas : {&mandelbrot, static_cast<MandelbrotCanvas*>(&julia)}) {
      canvas->scale = std::ldexp(1.0, at.level);
      tile.Fill(-1);
      ASSERT_EQ(canvas->FillTile(tile, at.x, at.y), 0);
      int mismatches = 0;
      for (int r = 0; r < 64; ++r) {
        for (int c = 0; c < 64; ++c) {
          const double px = static_cast<double>(std::int64_t{at.x} + c) / canvas->scale;
          const double py = static_cast<double>(std::int64_t{at.y} + r) / canvas->scale;
          const int want =
              canvas == &julia ? PlainJulia(px, py, julia.cx, julia.cy) : PlainMandelbrot(px, py);
          if (tile.rows[r][c] != want) ++mismatches;
        }
      }
      EXPECT_EQ(mismatches, 0) << (canvas == &julia ? "Julia" : "Mandelbrot") << " tile (" << at.x
                               << ", " << at.y << ") at level " << at.level;
    }
  }
}

// Constants the kernels do not take (an infinite imaginary part) go through Evaluate. Here
// 2 zr zi overflows while zr zi does not, and the fused form would see -inf where the plain
// sum sees inf - inf.
TEST(EscapeKernelsFallback, JuliaTileWithAnInfiniteConstantMatchesEvaluate) {
  const double inf = std::numeric_limits<double>::infinity();
  for (const double cy : {inf, -inf}) {
    TileMemory memory;
    JuliaCanvas canvas(memory);
    canvas.cx = 0.5;
    canvas.cy = cy;
    canvas.scale = std::ldexp(1.0, -506);  // cell (r, c) lies at 2^506 (c, 64 + r)
    Image tile(64, 64);
    ASSERT_EQ(canvas.FillTile(tile, 0, 64), 0);
    for (int r = 0; r < 64; ++r) {
      for (int c = 0; c < 64; ++c) {
        const double px = c / canvas.scale;
        const double py = (64 + r) / canvas.scale;
        ASSERT_EQ(tile.rows[r][c], PlainJulia(px, py, 0.5, cy)) << r << "," << c;
      }
    }
  }
}

}  // namespace
